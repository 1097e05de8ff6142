// RISC-V vector (RVV 1.0) row kernels. Only this file is compiled with the
// V extension; the set is chosen when the kernel reports V (arch_riscv64.h).
//
// Vector-length agnostic: every loop asks vsetvl how many elements the
// next step takes, so one binary runs on any VLEN and the last, shorter
// step needs no scalar tail; no load or store touches an element past vl.
// A step holds vl pixels: their bytes in one register per channel (e8, m1),
// 16-bit channels in m2, floats and 32-bit sums in m4, doubles in m8.
//
// Channels are split and joined by unit-stride segment loads and stores
// (vlseg3e8 / vsseg3e8) at LMUL 1: a plain load and a shuffle would need
// vrgather over three registers, and strided loads one access per element.
// Even lanes are taken by a narrowing shift of lane pairs (vnsrl by 0), and
// chroma samples doubled by a widening add of a vector to itself, so no
// kernel uses vrgather.
//
// Luma: the integer route of rgb_luma_sum.h, S = 299 R + 587 G + 114 B by
// widening multiply-adds, then fma(s, kLumaHigh, s * kLumaLow) in float.
// Colour differences: the model's float subtraction. Reconstruction: the
// float sums of the model, the byte clamp by the shorter route proven in
// rgb_integer_limits.h, and the green division estimated in float with the
// exact double division for steps that have a lane near a rounding boundary
// (rgb_division.h). Conversions that round use the dynamic rounding mode,
// nearest under the floating-point guard.
#include <riscv_vector.h>

#include <cstdint>

#include "rgb_division.h"
#include "rgb_kernels.h"
#include "rgb_luma_sum.h"
#include "rgb_model.h"

namespace pixkit::detail {
namespace {

using std::size_t;
using u8 = std::uint8_t;

// ---------------------------------------------------------------------------
// Forward: bytes to luma.

// The three channels of a step, widened to 16-bit lanes (vector types
// have no size, so they are out-parameters rather than a struct).
inline void load_pixels(const u8 *rgb, size_t vl, vuint16m2_t &r, vuint16m2_t &g,
                        vuint16m2_t &b) {
  vuint8m1_t r8, g8, b8;
  __riscv_vlseg3e8_v_u8m1(&r8, &g8, &b8, rgb, vl);
  r = __riscv_vzext_vf2_u16m2(r8, vl);
  g = __riscv_vzext_vf2_u16m2(g8, vl);
  b = __riscv_vzext_vf2_u16m2(b8, vl);
}

// The luma of a step: S exact in 32 bits (S <= 255000), s = float(S) exact
// (S < 2^24), and the fused multiply-add rounds once (rgb_luma_sum.h).
inline vfloat32m4_t luma_of(vuint16m2_t r, vuint16m2_t g, vuint16m2_t b, size_t vl) {
  vuint32m4_t sum = __riscv_vwmulu_vx_u32m4(r, kLumaSumR, vl);
  sum = __riscv_vwmaccu_vx_u32m4(sum, kLumaSumG, g, vl);
  sum = __riscv_vwmaccu_vx_u32m4(sum, kLumaSumB, b, vl);
  const vfloat32m4_t s = __riscv_vfcvt_f_xu_v_f32m4(sum, vl);
  return __riscv_vfmacc_vf_f32m4(__riscv_vfmul_vf_f32m4(s, kLumaLow, vl), kLumaHigh, s, vl);
}

// Channel minus luma, the channel as a float (exact: 0..255).
inline vfloat32m4_t difference(vuint16m2_t c, vfloat32m4_t l, size_t vl) {
  return __riscv_vfsub_vv_f32m4(__riscv_vfwcvt_f_xu_v_f32m4(c, vl), l, vl);
}

inline void ycc_step(vuint16m2_t r, vuint16m2_t g, vuint16m2_t b, size_t vl, float *y, float *cr,
                     float *cb) {
  const vfloat32m4_t l = luma_of(r, g, b, vl);
  __riscv_vse32_v_f32m4(y, l, vl);
  __riscv_vse32_v_f32m4(cr, difference(r, l, vl), vl);
  __riscv_vse32_v_f32m4(cb, difference(b, l, vl), vl);
}

void to_ycc_rvv(const u8 *rgb, size_t n, float *y, float *cr, float *cb) {
  for (size_t vl; n > 0; n -= vl, rgb += 3 * vl, y += vl, cr += vl, cb += vl) {
    vl = __riscv_vsetvl_e8m1(n);
    vuint16m2_t r, g, b;
    load_pixels(rgb, vl, r, g, b);
    ycc_step(r, g, b, vl, y, cr, cb);
  }
}

// The sum of a 32-bit accumulator's lanes.
inline std::uint64_t total(vuint32m4_t acc, size_t vlmax) {
  const vuint64m1_t zero = __riscv_vmv_s_x_u64m1(0, 1);
  return __riscv_vmv_x_s_u64m1_u64(__riscv_vwredsumu_vs_u32m4_u64m1(acc, zero, vlmax));
}

void to_ycc_sums_rvv(const u8 *rgb, size_t n, float *y, float *cr, float *cb, ChannelSums *sums) {
  // Each lane of the 32-bit accumulators gains at most 255 a step; after
  // a run of 2^16 steps (below 2^24 per lane) they go to the 64-bit sums.
  // The accumulators keep their lanes past a short step's vl (tail
  // undisturbed), so every lane is summed once.
  constexpr size_t kRun = size_t{1} << 16;
  const size_t vlmax = __riscv_vsetvlmax_e32m4();
  while (n > 0) {
    vuint32m4_t ar = __riscv_vmv_v_x_u32m4(0, vlmax), ag = ar, ab = ar;
    for (size_t step = 0, vl; n > 0 && step < kRun;
         ++step, n -= vl, rgb += 3 * vl, y += vl, cr += vl, cb += vl) {
      vl = __riscv_vsetvl_e8m1(n);
      vuint16m2_t r, g, b;
      load_pixels(rgb, vl, r, g, b);
      ar = __riscv_vwaddu_wv_u32m4_tu(ar, ar, r, vl);
      ag = __riscv_vwaddu_wv_u32m4_tu(ag, ag, g, vl);
      ab = __riscv_vwaddu_wv_u32m4_tu(ab, ab, b, vl);
      ycc_step(r, g, b, vl, y, cr, cb);
    }
    sums->r += total(ar, vlmax);
    sums->g += total(ag, vlmax);
    sums->b += total(ab, vlmax);
  }
}

void to_y_rvv(const u8 *rgb, size_t n, float *y) {
  for (size_t vl; n > 0; n -= vl, rgb += 3 * vl, y += vl) {
    vl = __riscv_vsetvl_e8m1(n);
    vuint16m2_t r, g, b;
    load_pixels(rgb, vl, r, g, b);
    __riscv_vse32_v_f32m4(y, luma_of(r, g, b, vl), vl);
  }
}

// The even lanes of 2 * pairs 32-bit lanes, as pairs lanes: each lane pair
// read as one 64-bit lane (little-endian: the even lane is its low half)
// and narrowed by a shift of 0.
inline vfloat32m2_t even_floats(vfloat32m4_t v, size_t pairs) {
  const vuint64m4_t wide = __riscv_vreinterpret_v_u32m4_u64m4(__riscv_vreinterpret_v_f32m4_u32m4(v));
  return __riscv_vreinterpret_v_u32m2_f32m2(__riscv_vnsrl_wx_u32m2(wide, 0, pairs));
}

// The even lanes of a 16-bit channel, as floats.
inline vfloat32m2_t even_channel(vuint16m2_t c, size_t pairs) {
  const vuint16m1_t even = __riscv_vnsrl_wx_u16m1(__riscv_vreinterpret_v_u16m2_u32m2(c), 0, pairs);
  return __riscv_vfwcvt_f_xu_v_f32m2(even, pairs);
}

void to_ycc420_rvv(const u8 *rgb, ColumnPairs length, float *y, float *cr, float *cb) {
  // A step of `pairs` column pairs holds 2 * pairs pixels, at most the
  // pixels of an m1 register of bytes (vsetvl at e8, mf2 gives half of it).
  for (size_t left = static_cast<size_t>(length), pairs; left > 0;
       left -= pairs, rgb += 6 * pairs, y += 2 * pairs, cr += pairs, cb += pairs) {
    pairs = __riscv_vsetvl_e8mf2(left);
    const size_t vl = 2 * pairs;
    vuint16m2_t r, g, b;
    load_pixels(rgb, vl, r, g, b);
    const vfloat32m4_t l = luma_of(r, g, b, vl);
    __riscv_vse32_v_f32m4(y, l, vl);
    const vfloat32m2_t le = even_floats(l, pairs);
    __riscv_vse32_v_f32m2(cr, __riscv_vfsub_vv_f32m2(even_channel(r, pairs), le, pairs), pairs);
    __riscv_vse32_v_f32m2(cb, __riscv_vfsub_vv_f32m2(even_channel(b, pairs), le, pairs), pairs);
  }
}

// ---------------------------------------------------------------------------
// Reverse: floats to bytes.

// The byte clamp of a float channel sum s: trunc(fl(s + h)) limited to
// 0..255, h = 0.5 - 2^-25, the float below 0.5; rgb_integer_limits.h proves
// that this is byte_clamp(s) on [0, 255], and the limits give the rest (as
// in the exact path of rgb_avx2.cpp).
// Here the upper limit is vfmin with 255.5, which returns the number when
// the other operand is a NaN (a NaN sum becomes 255.5, byte 255), and the
// lower one the unsigned conversion, which truncates and saturates:
// anything below 0, -inf included, gives 0.
inline vuint32m4_t clamp_float_sum(vfloat32m4_t s, size_t vl) {
  const vfloat32m4_t t = __riscv_vfadd_vf_f32m4(s, 0x1.fffffep-2f, vl);
  return __riscv_vfcvt_rtz_xu_f_v_u32m4(__riscv_vfmin_vf_f32m4(t, 255.5f, vl), vl);
}

// G of a step exactly as the model: ((Y - wr R) - wb B) / wg, every step
// rounded in double, then byte_clamp: s = q + 0.5 limited to [0, 255.75]
// (a NaN sum becomes 255.75 through vfmin) and truncated. The truncation
// is a same-width conversion and an integer narrowing rather than one
// narrowing vfncvt.rtz, which would come right after a vsetvl: qemu-user
// 7.2 (the CI's emulator) aborts on a truncating conversion that is the
// first floating-point instruction after a vsetvl, which ends its
// translation block. Every truncating conversion here follows a rounding
// addition or division at the same element width.
[[gnu::noinline]] vuint32m4_t green_exact(vfloat32m4_t l, vuint32m4_t r, vuint32m4_t b, size_t vl) {
  const vfloat64m8_t pr = __riscv_vfmul_vf_f64m8(__riscv_vfwcvt_f_xu_v_f64m8(r, vl), kWeightR, vl);
  const vfloat64m8_t pb = __riscv_vfmul_vf_f64m8(__riscv_vfwcvt_f_xu_v_f64m8(b, vl), kWeightB, vl);
  vfloat64m8_t t = __riscv_vfsub_vv_f64m8(__riscv_vfwcvt_f_f_v_f64m8(l, vl), pr, vl);
  t = __riscv_vfsub_vv_f64m8(t, pb, vl);
  vfloat64m8_t s = __riscv_vfadd_vf_f64m8(__riscv_vfdiv_vf_f64m8(t, kWeightG, vl), 0.5, vl);
  s = __riscv_vfmax_vf_f64m8(__riscv_vfmin_vf_f64m8(s, 255.75, vl), 0.0, vl);
  return __riscv_vncvt_x_x_w_u32m4(__riscv_vfcvt_rtz_xu_f_v_u64m8(s, vl), vl);
}

// G of a step. The quotient is estimated in float by multiplications (the
// products fused with the subtractions, which the error bound of
// rgb_division.h allows) and limited above by vfmin (NaN to 255). Its
// nearest integer n comes from the signed conversion, and a lane whose
// estimate lies farther than kGreenFastLimit from n needs the exact
// division. Unlike the steps there the estimate is not limited below: a
// negative estimate near n has byte 0 by that proof (n is clamped to 0),
// and one far from every integer, -inf or beyond the 32-bit range
// included, takes the exact division. The estimate is never NaN after
// vfmin, so the distance is never NaN either.
inline vuint32m4_t green(vfloat32m4_t l, vuint32m4_t r, vuint32m4_t b, size_t vl) {
  vfloat32m4_t q = __riscv_vfmul_vf_f32m4(l, kGreenScale, vl);
  q = __riscv_vfnmsac_vf_f32m4(q, kRedToGreen, __riscv_vfcvt_f_xu_v_f32m4(r, vl), vl);
  q = __riscv_vfnmsac_vf_f32m4(q, kBlueToGreen, __riscv_vfcvt_f_xu_v_f32m4(b, vl), vl);
  const vfloat32m4_t qc = __riscv_vfmin_vf_f32m4(q, 255.0f, vl);
  const vint32m4_t n = __riscv_vfcvt_x_f_v_i32m4(qc, vl);
  const vfloat32m4_t off =
      __riscv_vfabs_v_f32m4(__riscv_vfsub_vv_f32m4(qc, __riscv_vfcvt_f_x_v_f32m4(n, vl), vl), vl);
  const vbool8_t slow = __riscv_vmfgt_vf_f32m4_b8(off, kGreenFastLimit, vl);
  const vuint32m4_t fast = __riscv_vreinterpret_v_i32m4_u32m4(__riscv_vmax_vx_i32m4(n, 0, vl));
  if (__builtin_expect(__riscv_vcpop_m_b8(slow, vl) == 0, 1)) return fast;
  return __riscv_vmerge_vvm_u32m4(fast, green_exact(l, r, b, vl), slow, vl);
}

// Rebuilds a step of pixels from their luma and channel sums Cr + Y, Cb + Y.
// The bytes (0..255) are narrowed in two rounds, all three channels to 16
// bits, then all three to 8, which needs one vtype change a round.
inline void rebuild_step(vfloat32m4_t l, vfloat32m4_t sr, vfloat32m4_t sb, size_t vl, u8 *out) {
  const vuint32m4_t r = clamp_float_sum(sr, vl), b = clamp_float_sum(sb, vl);
  const vuint32m4_t g = green(l, r, b, vl);
  const vuint16m2_t r16 = __riscv_vncvt_x_x_w_u16m2(r, vl), g16 = __riscv_vncvt_x_x_w_u16m2(g, vl),
                    b16 = __riscv_vncvt_x_x_w_u16m2(b, vl);
  __riscv_vsseg3e8_v_u8m1(out, __riscv_vncvt_x_x_w_u8m1(r16, vl), __riscv_vncvt_x_x_w_u8m1(g16, vl),
                          __riscv_vncvt_x_x_w_u8m1(b16, vl), vl);
}

void from_ycc_rvv(const float *y, const float *cr, const float *cb, size_t n, u8 *rgb) {
  for (size_t vl; n > 0; n -= vl, y += vl, cr += vl, cb += vl, rgb += 3 * vl) {
    vl = __riscv_vsetvl_e32m4(n);
    const vfloat32m4_t l = __riscv_vle32_v_f32m4(y, vl);
    rebuild_step(l, __riscv_vfadd_vv_f32m4(__riscv_vle32_v_f32m4(cr, vl), l, vl),
                 __riscv_vfadd_vv_f32m4(__riscv_vle32_v_f32m4(cb, vl), l, vl), vl, rgb);
  }
}

// `pairs` chroma samples, each twice: lane c takes sample c / 2. The
// widening add x + x and multiply-add of x by 2^32 - 1 put x in both
// halves of a 64-bit lane, read back as two 32-bit lanes.
inline vfloat32m4_t load_twice(const float *p, size_t pairs) {
  const vuint32m2_t x = __riscv_vreinterpret_v_f32m2_u32m2(__riscv_vle32_v_f32m2(p, pairs));
  const vuint64m4_t both =
      __riscv_vwmaccu_vx_u64m4(__riscv_vwaddu_vv_u64m4(x, x, pairs), 0xffffffffu, x, pairs);
  return __riscv_vreinterpret_v_u32m4_f32m4(__riscv_vreinterpret_v_u64m4_u32m4(both));
}

void from_ycc420_rvv(const float *y, const float *cr, const float *cb, ColumnPairs length,
                     u8 *rgb) {
  for (size_t left = static_cast<size_t>(length), pairs; left > 0;
       left -= pairs, y += 2 * pairs, cr += pairs, cb += pairs, rgb += 6 * pairs) {
    pairs = __riscv_vsetvl_e32m2(left);
    const size_t vl = 2 * pairs;
    const vfloat32m4_t l = __riscv_vle32_v_f32m4(y, vl);
    rebuild_step(l, __riscv_vfadd_vv_f32m4(load_twice(cr, pairs), l, vl),
                 __riscv_vfadd_vv_f32m4(load_twice(cb, pairs), l, vl), vl, rgb);
  }
}

}  // namespace

// External: the list of sets (rgb_kernel_sets.h) refers to it.
extern const KernelTable kRvvKernels = {
    .name = "rvv",
    .to_ycc = to_ycc_rvv,
    .to_ycc_sums = to_ycc_sums_rvv,
    .to_ycc420_rows = ycc420_rows_by_row<to_ycc420_rvv, to_y_rvv>,
    .from_ycc = from_ycc_rvv,
    .from_ycc420 = from_ycc420_rvv,
};

}  // namespace pixkit::detail
