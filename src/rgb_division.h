// The green division of the reconstruction, done fast and still exact: the
// exact path of the vector reverse steps that the integer limits of
// rgb_integer_limits.h leave in doubt (NaN, infinite or huge sums, greens
// near a rounding boundary), and the whole green of the NEON and RVV sets.
//
// The reconstruction's green byte is
//     q = fl(fl(fl(Y - fl(wr R)) - fl(wb B)) / wg)     (double, wr = 0.299,
//     G = byte_clamp(q) = trunc(fl(q + 0.5)), 0..255    wg = 0.587, wb = 0.114)
// for a float Y and the bytes R and B. A vector double division costs more
// than the rest of the pixel together, so the vector kernels estimate q in
// single precision by multiplications and fall back to the exact double
// division only for lanes near a rounding boundary:
//
//   1. q~ = fl(fl(fl(Y * kGreenScale) - R * kRedToGreen) - B * kBlueToGreen)
//      in float; each `- x * k` may be fused (one rounding) or a separate
//      product and subtraction (two roundings); the bound below holds both
//      ways.
//   2. qc = min(max(0, q~), 255) with the operand order that turns NaN into
//      255 (maxps/minps return their second operand when one is NaN:
//      max(0, NaN) = NaN, min(NaN, 255) = 255).
//   3. n = qc rounded to the nearest integer (ties either way: a tie is
//      never a fast lane); if |qc - n| <= kGreenFastLimit = 0.5 - 2^-12 the
//      byte is n, otherwise the lane takes the exact division.
//
// Why a fast lane gets the exact byte. Write E for the largest |q~ - q|.
//
// Error bound. The coefficients are the floats nearest to 1/wg, wr/wg and
// wb/wg (the static_asserts below pin them); they differ from the exact
// ratios by at most 2^-27.3. Roundings of float results below 2^11 are at
// most 2^-14 each.
//   - If |Y| <= 2^10: all of Y * kGreenScale, the partial difference and q~
//     lie below 2^11, so three roundings give at most 3 * 2^-14, the
//     coefficients add 1024 * 2^-27.3 + 2 * 255 * 2^-27.5 and the double
//     evaluation of q differs from the real quotient by less than 2^-39:
//     E < 2^-12.3 (2^-12.2 with unfused products, two more roundings of at
//     most 2^-17 and 2^-19).
//   - For a lane with 0 <= q~ <= 255 that bound puts q in [-0.001, 255.001],
//     so Y = wg q + wr R + wb B lies in [-0.001, 255.1]; then the products
//     stay below 512 and the roundings are at most 2^-16, 2^-16 and 2^-17:
//     E < 2^-14.5 (fused) or 2^-14.2 (unfused), four times below 2^-12.
//   - If |Y| > 2^10 (infinities included): |Y - wr R - wb B| > 900, so q
//     has the sign of Y and |q| > 1500; the estimate, whose terms in R and B
//     are below 131 and 50, has the same sign and |q~| > 1500, or is an
//     infinity of that sign. Both give byte 0 (Y < 0) or 255 (Y > 0), and
//     qc is 0 or 255, a fast lane with that byte.
//
// Fast lanes. Take a lane with |qc - n| <= 0.5 - 2^-12.
//   - 0 <= q~ <= 255 (qc = q~, 0 <= n <= 255): q lies within 0.5 - 2^-12 +
//     2^-14.2 of n, so q + 0.5 lies in [n + 2^-12.4, n + 1 - 2^-12.4]. The
//     double addition of 0.5 (the extra rounding inside byte_clamp) moves a
//     value below 512 by at most 2^-45, not enough to reach n or n + 1 from
//     there, so fl(q + 0.5) lies in [n, n + 1) and byte_clamp gives n.
//   - q~ < 0 (n = 0): q < E, fl(q + 0.5) < 1, byte_clamp gives 0.
//   - q~ > 255 (n = 255): q > 255 - E, fl(q + 0.5) > 255, byte 255.
//   - q~ is NaN exactly when Y is (R and B are finite, so no inf - inf
//     arises): qc = 255 = byte_clamp(NaN).
// Every other lane gets the exact double division and byte_clamp, so the
// kernels give the scalar byte for every input. Lanes fall back only when
// q lies within about 2^-12 of k + 0.5: never for the values of a round
// trip (q is then within 2^-16 of an integer), and about one in 2000 lanes
// for arbitrary floats.
//
// Constants only: the arithmetic lives in each kernel file, compiled for
// its own instruction set.
#ifndef PIXKIT_RGB_DIVISION_H
#define PIXKIT_RGB_DIVISION_H

#include "rgb_model.h"

namespace pixkit::detail {

inline constexpr float kGreenScale = 0x1.b41da8p+0f;       // nearest float to 1 / 0.587
inline constexpr float kRedToGreen = 0x1.04cc1ap-1f;       // nearest float to 0.299 / 0.587
inline constexpr float kBlueToGreen = 0x1.8dbcd6p-3f;      // nearest float to 0.114 / 0.587
inline constexpr float kGreenFastLimit = 0.5f - 0x1p-12f;  // largest |qc - n| of a fast lane

static_assert(kGreenScale == static_cast<float>(1.0 / kWeightG));
static_assert(kRedToGreen == static_cast<float>(kWeightR / kWeightG));
static_assert(kBlueToGreen == static_cast<float>(kWeightB / kWeightG));

}  // namespace pixkit::detail

#endif  // PIXKIT_RGB_DIVISION_H
