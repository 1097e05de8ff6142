// The colour model, one home for each rule. Every conversion path, scalar
// or vector, must give exactly the bits these functions give.
//
// Functions are `static inline` so that each translation unit has its own
// copy: a file compiled with wider instruction sets never hands its copy to
// a baseline caller through the linker.
#ifndef PIXKIT_RGB_MODEL_H
#define PIXKIT_RGB_MODEL_H

#include <cstdint>

namespace pixkit::detail {

// The luma weights, used only in double precision.
inline constexpr double kWeightR = 0.299;
inline constexpr double kWeightG = 0.587;
inline constexpr double kWeightB = 0.114;

// Luma: products and sums in double, in this order, rounded once to float.
static inline float luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<float>((kWeightR * r + kWeightG * g) + kWeightB * b);
}

// Colour difference: the channel minus the rounded luma, in float.
static inline float colour_difference(std::uint8_t channel, float y) {
  return static_cast<float>(channel) - y;
}

// Byte clamp: add 0.5, truncate toward zero, limit to 0..255. NaN and +inf
// give 255, -inf gives 0; the comparisons come first so the conversion to
// an integer only ever sees a value in [0, 256).
static inline std::uint8_t byte_clamp(double v) {
  const double s = v + 0.5;
  if (!(s < 256.0)) return 255;
  if (s < 0.0) return 0;  // truncation toward zero gives 0 on (-1, 0) too
  return static_cast<std::uint8_t>(static_cast<int>(s));
}

struct Rgb {
  std::uint8_t r, g, b;
};

// Reconstruction: R and B from the float sums with the luma, then G from
// the luma and the clamped R and B bytes, in double.
static inline Rgb rebuild(float y, float cr, float cb) {
  const std::uint8_t r = byte_clamp(static_cast<float>(cr + y));
  const std::uint8_t b = byte_clamp(static_cast<float>(cb + y));
  const double g = ((static_cast<double>(y) - kWeightR * r) - kWeightB * b) / kWeightG;
  return {r, byte_clamp(g), b};
}

struct Means {
  double y, cr, cb;
};

// Component means of n > 0 pixels from the exact sums of their R, G and B
// bytes: the luma weights on the sums in double, divided by n; each colour
// difference mean is its channel's mean minus that. Sums below 2^53 convert
// exactly; an image would need 2^45 pixels to reach that.
static inline Means means_of_sums(std::uint64_t r, std::uint64_t g, std::uint64_t b,
                                  std::uint64_t n) {
  const double count = static_cast<double>(n);
  const double rs = static_cast<double>(r);
  const double gs = static_cast<double>(g);
  const double bs = static_cast<double>(b);
  const double ym = ((kWeightR * rs + kWeightG * gs) + kWeightB * bs) / count;
  return {ym, rs / count - ym, bs / count - ym};
}

}  // namespace pixkit::detail

#endif  // PIXKIT_RGB_MODEL_H
