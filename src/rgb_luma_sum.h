// The luma by integers: the route every vector kernel takes to the model's
// luma (rgb_model.h stays the reference and keeps its own formula).
//
// For bytes R, G, B let S = 299 R + 587 G + 114 B, an integer in 0..255000.
// The model's float((0.299 R + 0.587 G) + 0.114 B), every step in double,
// is the correctly rounded float of the real number S / 1000, and so is
// each route below. Proof:
// - Distance from a rounding midpoint. Let S / 1000 lie in [2^e, 2^(e+1)),
//   e <= 7; the float midpoints there are m = (2k + 1) 2^(e-24). Then
//   S / 1000 - m = (S 2^(24-e) - 1000 (2k + 1)) / (1000 2^(24-e)). Both
//   terms of the numerator are multiples of 8 (2^(24-e) >= 2^17, 1000 =
//   8 * 125) and they differ, since the second has exactly three factors of
//   two and the first at least 17. So |S / 1000 - m| >= 8 / (1000
//   2^(24-e)) = 2^(e-24) / 125, a 250th of an ulp.
// - The model in double: the three weights carry a relative error of at
//   most 2^-53 each, the three products and two sums of non-negative terms
//   one rounding of 2^-53 each, so its double differs from S / 1000 by less
//   than 6 * 2^-53 relative, below 2^(e-49): far inside the distance above,
//   so it rounds to the float that S / 1000 rounds to.
// - float(double(S) * 0.001): S is exact in double; the constant and the
//   product add two errors of 2^-53 relative. Same argument.
// - fma(s, kLumaHigh, s * kLumaLow) in float, s = float(S) (exact, S <
//   2^24): kLumaHigh + kLumaLow is 0.001 to within 2^-24 |kLumaLow| and
//   the rounded s * kLumaLow is off by at most 2^-24 s |kLumaLow|; both are
//   below 2^-48 relative to S / 1000 (|kLumaLow| < 2^-34), and the fused
//   operation rounds once.
// tests/rgb_luma_sum_test.cpp checks every route on all 2^24 colours and
// the FMA route on every S in 0..255000.
#ifndef PIXKIT_RGB_LUMA_SUM_H
#define PIXKIT_RGB_LUMA_SUM_H

#include <cstdint>

namespace pixkit::detail {

// The luma weights in thousandths: 299 + 587 + 114 = 1000.
inline constexpr std::uint32_t kLumaSumR = 299;
inline constexpr std::uint32_t kLumaSumG = 587;
inline constexpr std::uint32_t kLumaSumB = 114;

// float(0.001) and the float nearest to the rest, 0.001 - kLumaHigh: the
// split constant of the FMA route.
inline constexpr float kLumaHigh = 0x1.0624dep-10f;
inline constexpr float kLumaLow = -0x1.a1cacp-35f;

static inline std::uint32_t luma_sum(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return kLumaSumR * r + kLumaSumG * g + kLumaSumB * b;
}

// The luma from S, through one double multiplication (for sets without FMA).
static inline float luma_of_sum(std::uint32_t s) {
  return static_cast<float>(static_cast<double>(s) * 0.001);
}

}  // namespace pixkit::detail

#endif  // PIXKIT_RGB_LUMA_SUM_H
