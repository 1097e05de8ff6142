// Advanced SIMD (NEON) row kernels, in every aarch64 CPU (no flags, no
// run-time test), in blocks of 16 pixels that vld3/vst3 split and join; the
// scalar kernel takes the tails. How each step stays exact: docs/kernels.md.
#include <arm_neon.h>

#include <cstdint>

#include "rgb_division.h"
#include "rgb_integer_limits.h"
#include "rgb_kernels.h"
#include "rgb_luma_sum.h"
#include "rgb_model.h"
#include "rgb_walk_forward.h"
#include "rgb_walk_table.h"

namespace pixkit::detail {
namespace {

using std::size_t;
using u8 = std::uint8_t;

// Four vectors of four lanes: one plane of a block, lanes in pixel order.
struct Floats16 {
  float32x4_t v[4];
};

// ---- Forward: bytes to luma and colour differences ----

// The 16 bytes of one channel widened to 16-bit lanes: pixels 0..7, 8..15.
struct Wide {
  uint16x8_t lo, hi;
};

inline Wide widen(uint8x16_t c) { return {vmovl_u8(vget_low_u8(c)), vmovl_high_u8(c)}; }

// S of four pixels from their 16-bit channels, exact in 32 bits (at most 255000).
inline uint32x4_t sum_low(uint16x8_t r, uint16x8_t g, uint16x8_t b) {
  uint32x4_t s = vmull_n_u16(vget_low_u16(r), kLumaSumR);
  s = vmlal_n_u16(s, vget_low_u16(g), kLumaSumG);
  return vmlal_n_u16(s, vget_low_u16(b), kLumaSumB);
}
inline uint32x4_t sum_high(uint16x8_t r, uint16x8_t g, uint16x8_t b) {
  uint32x4_t s = vmull_high_n_u16(r, kLumaSumR);
  s = vmlal_high_n_u16(s, g, kLumaSumG);
  return vmlal_high_n_u16(s, b, kLumaSumB);
}

// The luma from S = float(S) by one fused multiply-add (exact: rgb_luma_sum.h).
inline float32x4_t luma_of(uint32x4_t sum) {
  const float32x4_t s = vcvtq_f32_u32(sum);
  return vfmaq_n_f32(vmulq_n_f32(s, kLumaLow), s, kLumaHigh);
}

inline Floats16 luma16(const Wide &r, const Wide &g, const Wide &b) {
  return {{luma_of(sum_low(r.lo, g.lo, b.lo)), luma_of(sum_high(r.lo, g.lo, b.lo)),
           luma_of(sum_low(r.hi, g.hi, b.hi)), luma_of(sum_high(r.hi, g.hi, b.hi))}};
}

// A channel of 16 pixels as floats (exact: the values are 0..255).
inline Floats16 floats16(const Wide &c) {
  return {{vcvtq_f32_u32(vmovl_u16(vget_low_u16(c.lo))), vcvtq_f32_u32(vmovl_high_u16(c.lo)),
           vcvtq_f32_u32(vmovl_u16(vget_low_u16(c.hi))), vcvtq_f32_u32(vmovl_high_u16(c.hi))}};
}

inline Floats16 minus(const Floats16 &a, const Floats16 &b) {
  return {{vsubq_f32(a.v[0], b.v[0]), vsubq_f32(a.v[1], b.v[1]), vsubq_f32(a.v[2], b.v[2]),
           vsubq_f32(a.v[3], b.v[3])}};
}

inline void store16(float *p, const Floats16 &q) {
  const float32x4x4_t v = {{q.v[0], q.v[1], q.v[2], q.v[3]}};
  vst1q_f32_x4(p, v);
}

// The even pixels' channel c as floats: pixels 0, 2, .. 6 and 8, 10, .. 14.
inline float32x4x2_t even_floats(const Wide &c) {
  const uint16x8_t even = vuzp1q_u16(c.lo, c.hi);
  return {{vcvtq_f32_u32(vmovl_u16(vget_low_u16(even))), vcvtq_f32_u32(vmovl_high_u16(even))}};
}

// A channel of a block: its bytes (for the sums) and 16-bit values.
struct Channel {
  uint8x16_t bytes;
  Wide w;
};
struct Pixels {
  Floats16 y;
  Channel r, g, b;
};

// The blocks of this file for the walks of rgb_walk_forward.h (no streaming).
struct NeonOps {
  static constexpr size_t kBlock = 16;
  static constexpr bool kStreams = false, kMaskedParts = false;
  template <bool>
  static Pixels pixels(const u8 *rgb) {
    const uint8x16x3_t px = vld3q_u8(rgb);
    const Channel r{px.val[0], widen(px.val[0])}, g{px.val[1], widen(px.val[1])},
        b{px.val[2], widen(px.val[2])};
    return {luma16(r.w, g.w, b.w), r, g, b};
  }
  static Floats16 difference(const Channel &c, const Floats16 &y) {
    return minus(floats16(c.w), y);
  }
  template <bool>
  static void store(float *p, const Floats16 &v) {
    store16(p, v);
  }
  struct Evens {
    float32x4x2_t dr, db;
  };
  static Evens even_differences(const Pixels &p) {
    const float32x4_t le0 = vuzp1q_f32(p.y.v[0], p.y.v[1]), le1 = vuzp1q_f32(p.y.v[2], p.y.v[3]);
    const float32x4x2_t re = even_floats(p.r.w), be = even_floats(p.b.w);
    return {{{vsubq_f32(re.val[0], le0), vsubq_f32(re.val[1], le1)}},
            {{vsubq_f32(be.val[0], le0), vsubq_f32(be.val[1], le1)}}};
  }
  template <bool>
  static void store_evens(float *cr, float *cb, const Evens &e) {
    vst1q_f32_x2(cr, e.dr);
    vst1q_f32_x2(cb, e.db);
  }
  // Pairwise byte sums in 16-bit lanes gain at most 510 a block: 128 blocks fit.
  using Lane = uint16x8_t;
  static constexpr size_t kSumRun = 128;
  static Lane accumulate(Lane s, const Channel &c) { return vpadalq_u8(s, c.bytes); }
  static std::uint64_t total(Lane v) { return vaddlvq_u16(v); }
};

// ---- Reverse: floats to bytes ----

// The byte clamp of a float sum by float limits (docs/kernels.md): FMINNM
// takes NaN to 255.5, FCVTZU truncates and saturates below 0.
inline uint32x4_t clamp_float_sum(float32x4_t s) {
  const float32x4_t t = vminnmq_f32(vaddq_f32(s, vdupq_n_f32(kHalfBelow)), vdupq_n_f32(255.5f));
  return vcvtq_u32_f32(t);
}

// byte_clamp of two doubles: v + 0.5 limited to [0, 255.75] (NaN to the
// upper limit by FMINNM), then truncated.
inline uint64x2_t clamp_double(float64x2_t v) {
  const float64x2_t s = vaddq_f64(v, vdupq_n_f64(0.5));
  return vcvtq_u64_f64(vmaxq_f64(vminnmq_f64(s, vdupq_n_f64(255.75)), vdupq_n_f64(0.0)));
}

// G of two pixels exactly as the model, ((Y - wr R) - wb B) / wg in double.
inline uint64x2_t green2_exact(float64x2_t y, uint64x2_t r, uint64x2_t b) {
  const float64x2_t pr = vmulq_f64(vdupq_n_f64(kWeightR), vcvtq_f64_u64(r));
  const float64x2_t pb = vmulq_f64(vdupq_n_f64(kWeightB), vcvtq_f64_u64(b));
  const float64x2_t t = vsubq_f64(vsubq_f64(y, pr), pb);
  return clamp_double(vdivq_f64(t, vdupq_n_f64(kWeightG)));
}

// G of four pixels by the exact division, the whole vector at once.
[[gnu::noinline]] uint32x4_t green4_exact(float32x4_t l, uint32x4_t r, uint32x4_t b) {
  const uint64x2_t lo = green2_exact(vcvt_f64_f32(vget_low_f32(l)), vmovl_u32(vget_low_u32(r)),
                                     vmovl_u32(vget_low_u32(b)));
  const uint64x2_t hi = green2_exact(vcvt_high_f64_f32(l), vmovl_high_u32(r), vmovl_high_u32(b));
  return vuzp1q_u32(vreinterpretq_u32_u64(lo), vreinterpretq_u32_u64(hi));
}

// G of four pixels by the fused float estimate of rgb_division.h, limited
// only above (FMINNM, NaN to 255): FCVTNU saturates one below 0 to byte 0.
struct GreenEstimate {
  uint32x4_t n;     // the byte of each fast lane
  uint32x4_t slow;  // all ones where the lane needs the exact division
};

inline GreenEstimate green_estimate(float32x4_t l, uint32x4_t r, uint32x4_t b) {
  float32x4_t q = vmulq_n_f32(l, kGreenScale);
  q = vfmsq_n_f32(q, vcvtq_f32_u32(r), kRedToGreen);
  q = vfmsq_n_f32(q, vcvtq_f32_u32(b), kBlueToGreen);
  const float32x4_t qc = vminnmq_f32(q, vdupq_n_f32(255.0f));
  const float32x4_t off = vabdq_f32(qc, vrndnq_f32(qc));
  return {vcvtnq_u32_f32(qc), vcgtq_f32(off, vdupq_n_f32(kGreenFastLimit))};
}

// The 16 bytes of four vectors of values 0..255, in lane order.
inline uint8x16_t narrow16(const uint32x4_t v[4]) {
  const uint16x8_t lo = vuzp1q_u16(vreinterpretq_u16_u32(v[0]), vreinterpretq_u16_u32(v[1]));
  const uint16x8_t hi = vuzp1q_u16(vreinterpretq_u16_u32(v[2]), vreinterpretq_u16_u32(v[3]));
  return vuzp1q_u8(vreinterpretq_u8_u16(lo), vreinterpretq_u8_u16(hi));
}

// The walk of rgb_walk_reverse.h in steps of two blocks of 16; a block with
// a lane in doubt (a slow green) is redone, four lanes at a time.
struct NeonReverse {
  static constexpr size_t kBlock = 16, kStep = 32, kOverrun = 0, kPrefetch = 0, kPrefetch420 = 0;
  static constexpr bool kHalfStep = false, kStream = false, kMasked = false;
  // Each block settles its own slow lanes (rebuild16), so a step leaves the
  // walk nothing to redo.
  struct Doubts {
    static constexpr bool any() { return false; }
  };

  static Floats16 load16(const float *p) {
    const float32x4x4_t v = vld1q_f32_x4(p);
    return {{v.val[0], v.val[1], v.val[2], v.val[3]}};
  }
  // Eight chroma samples, each twice: pixel c takes sample c / 2.
  static Floats16 load_twice(const float *p) {
    const float32x4x2_t v = vld1q_f32_x2(p);
    return {{vzip1q_f32(v.val[0], v.val[0]), vzip2q_f32(v.val[0], v.val[0]),
             vzip1q_f32(v.val[1], v.val[1]), vzip2q_f32(v.val[1], v.val[1])}};
  }
  static Floats16 chroma(const Planes &, const float *p, size_t i) { return load16(p + i); }
  static Floats16 chroma(const Planes420 &, const float *p, size_t i) {
    return load_twice(Planes420::half(p, i));
  }

  // Rebuilds the 16 pixels from pixel i. With kExact the slow lanes' greens
  // take the exact division; else a block with a slow lane is stored, then
  // redone by exact, out of line: no vector is live across that call.
  template <bool kExact, class In>
  static void rebuild16(const In &in, size_t i, u8 *out) {
    const Floats16 l = load16(in.y + i), c = chroma(in, in.cr, i), d = chroma(in, in.cb, i);
    uint32x4_t r[4], g[4], b[4], slow[4];
    for (int k = 0; k < 4; ++k) {
      r[k] = clamp_float_sum(vaddq_f32(c.v[k], l.v[k]));
      b[k] = clamp_float_sum(vaddq_f32(d.v[k], l.v[k]));
      const GreenEstimate e = green_estimate(l.v[k], r[k], b[k]);
      g[k] = e.n;
      slow[k] = e.slow;
      if (kExact && vmaxvq_u32(slow[k]) != 0) g[k] = green4_exact(l.v[k], r[k], b[k]);
    }
    const uint8x16x3_t px = {{narrow16(r), narrow16(g), narrow16(b)}};
    vst3q_u8(out, px);
    const uint32x4_t any = (slow[0] | slow[1]) | (slow[2] | slow[3]);
    if (!kExact && __builtin_expect(vmaxvq_u32(any) != 0, 0)) exact(in, i, kBlock, out);
  }
  // Two blocks a step, written out: the loop's counting and pointer steps
  // then come once per 32 pixels.
  template <size_t kPixels, Stores, class In>
  static void step(const In &in, size_t i, u8 *out, Doubts &) {
#pragma GCC unroll 2
    for (size_t k = 0; k < kPixels; k += kBlock) rebuild16<false>(in, i + k, out + 3 * k);
  }
  template <class In>
  [[gnu::noinline]] static void exact(const In &in, size_t i, size_t count, u8 *out) {
    for (size_t k = 0; k < count; k += kBlock) rebuild16<true>(in, i + k, out + 3 * k);
  }
};

}  // namespace

// External: the list of sets (rgb_kernel_sets.h) refers to it.
extern constinit const KernelTable kNeonKernels = walk_table<NeonOps, NeonReverse>("neon");

}  // namespace pixkit::detail
