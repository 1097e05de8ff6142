// The reconstruction on integer limits: the bytes R and B by one truncation
// and saturating packs, and G from the exact integer sum K = 299 R + 114 B
// as a fixed-point quotient whose low bits say whether it is safe. The
// constants and the proof that every lane that passes the tests gets the
// byte of the model (rgb_model.h); a lane that fails them sends its step to
// the exact path of rgb_division.h. The arithmetic lives in each kernel
// file.
//
// R and B. The model's byte of a float sum s = fl(Y + Cr) is floor(s + 0.5)
// limited to 0..255, with NaN and +inf giving 255 and -inf 0.
//   1. t = trunc(fl(s + h)) as a 32-bit integer, h = kHalfBelow = 0.5 -
//      2^-25, the float below 0.5. For every float s >= 0 with s + h below
//      2^31, t = floor(s + 0.5): for s = k + 0.5 the exact sum k + 1 -
//      2^-25 rounds up to k + 1 (its ulp is at least 2^-23 for k >= 1, and
//      for k = 0 it is a tie that goes to the even 1.0); an s in [k - 0.5,
//      k + 0.5) is a multiple of u = ulp(s) >= 2^-24 (u = 2^-149 for k = 0),
//      so s + h <= k + 1 - u - 2^-25 lies more than half an ulp of the sum
//      below k + 1 and rounds below it, and rounding is monotonic. (Adding
//      0.5 itself fails once: 0.49999997f + 0.5f rounds to 1.) For -0.5 <=
//      s < 0 the sum lies in (-2^-25, 0.5) and truncates to 0, the model's
//      byte; below -0.5, t <= 0 and the model's byte is 0 too.
//   2. The 32-bit t of R and B are packed to 16 bits with signed
//      saturation: t >= 32767 gives 32767, t <= -32768 gives -32768. NaN,
//      both infinities and every |s| >= 2^31 convert to INT_MIN, hence
//      -32768 as well. A step in which any 16-bit value is -32768 is redone
//      by the exact path: that takes every NaN and infinity, and the
//      sums below -32768, which no conversion of a colour gives.
//   3. The 16-bit values are packed to bytes with unsigned saturation: 0
//      for every t <= 0, 255 for every t >= 255, the model's limits.
//
// G. With the bytes R and B, the model's green is byte_clamp(q), q the
// double quotient ((Y - wr R) - wb B) / wg, within 2^-40 of the real
// q' = (1000 Y - K) / 587 wherever a boundary can matter (below). The
// kernels compute in float
//     x = fl(fl(Y * kGreenY + kGreenOffset) - float(K) * kGreenK)
//       ~ 2^16 (q' + 0.5) + 16,
// with the products fused (AVX2, AVX-512) or each product and sum rounded
// on its own (SSE), and take v = trunc(x) as a 32-bit integer: a
// fixed-point q' + 0.5 with 16 fraction bits, offset by 16 units. Its high
// half is the byte: v >> 8 packed to 16 bits with unsigned saturation
// leaves G in the high byte of each word (0 for every negative v, 255 for
// every v >= 2^24), as does v >> 16 packed with signed and then unsigned
// saturation. A lane whose low 16 bits are below kGreenMargin = 32 is near
// a rounding boundary (or x was NaN, infinite or out of range: INT_MIN has
// low bits 0), and sends its step to the exact path.
//
// Error bound. For |Y| <= 256 every intermediate and x lie below 2^25, so
// each rounding is at most 1 unit (2^-16 of q'), and float(K) * kGreenK,
// below 2^24, rounds by at most 0.5 when it is rounded alone; kGreenY is
// within 2^-8 of 2^16 1000 / 587 (1 unit at |Y| <= 256) and kGreenK within
// 2^-18 of 2^16 / 587 (0.4 units at K <= 105315, the largest sum);
// float(K) is exact. So |x - x'| <= E, x' = 2^16 (q' + 0.5) + 16 the exact
// value, with E = 3.4 units fused (two roundings) and 4.9 unfused (four).
//
// Fast lanes. Take |Y| <= 256 and a lane whose low bits are at least 32,
// v = 2^16 m + w with 32 <= w < 2^16, m >= 0. Then 2^16 m + 32 <= x <
// 2^16 (m + 1) (truncation of x >= 0), so x' lies in [2^16 m + 32 - E,
// 2^16 (m + 1) + E] and q' + 0.5 in [m + (16 - E) u, m + 1 - (16 - E) u],
// u = 2^-16: at least 11 u = 2^-12.5 from every integer, far more than the
// 2^-40 between q and q' and the double rounding of q + 0.5 (2^-45), so
// the model's byte is m limited to 255, which the packs give. A negative
// v comes from x <= -1, where x' < 0 and q' + 0.5 < 0: byte 0, as the
// packs give. For |Y| > 256, |1000 Y| exceeds K + 587 * 256.5, so q' + 0.5
// is above 256 (byte 255) or below 0 (byte 0) with the sign of Y, and x,
// within a relative 2^-20 of x' or INT_MIN once out of range, keeps that
// side of the limits or fails the test. NaN or infinite Y fail the test
// of R already.
//
// Lanes fall back only within about 2^-12 of a boundary (a window 2^-11
// wide): never for the values of a round trip (q' within 2^-16 of an
// integer there), and about one lane in 2000 for arbitrary floats (32 of
// the 2^16 low values).
#ifndef PIXKIT_RGB_INTEGER_LIMITS_H
#define PIXKIT_RGB_INTEGER_LIMITS_H

#include <cstdint>

#include "rgb_luma_sum.h"

namespace pixkit::detail {

inline constexpr float kHalfBelow = 0x1p-1f - 0x1p-25f;  // the float below 0.5
// x = 2^16 (q' + 0.5) + 16: Y * kGreenY + kGreenOffset - K * kGreenK.
inline constexpr float kGreenY = static_cast<float>(65536.0 * 1000.0 / 587.0);
inline constexpr float kGreenK = static_cast<float>(65536.0 / 587.0);
inline constexpr float kGreenOffset = 32768.0f + 16.0f;
// A fast lane's low 16 bits of v are at least this.
inline constexpr std::uint16_t kGreenMargin = 32;
// K = 299 R + 114 B: the weights of the luma sum (rgb_luma_sum.h) that do
// not involve G, as the 16-bit pair pmaddwd takes.
inline constexpr std::uint32_t kRedBlueWeights = kLumaSumR | kLumaSumB << 16;

static_assert(kHalfBelow < 0.5f && kHalfBelow + 0x1p-25f == 0.5f);
static_assert(kGreenY - 65536.0 * 1000.0 / 587.0 <= 0x1p-8 &&
              65536.0 * 1000.0 / 587.0 - kGreenY <= 0x1p-8);
static_assert(kGreenK - 65536.0 / 587.0 <= 0x1p-18 && 65536.0 / 587.0 - kGreenK <= 0x1p-18);

}  // namespace pixkit::detail

#endif  // PIXKIT_RGB_INTEGER_LIMITS_H
