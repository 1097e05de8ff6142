// SSE2 + SSSE3 row kernels (x86 CPUs without AVX2, and 32-bit x86) in
// blocks of 8 pixels; the scalar kernel takes the tails. pshufb beat SSE2
// shifts and unpacks, and SSE4.1 shortens nothing (bench/README.md). No
// FMA: the products are unfused (docs/kernels.md says why that stays exact).
#include <tmmintrin.h>

#include <cstdint>

#include "rgb_division.h"
#include "rgb_integer_limits.h"
#include "rgb_kernels.h"
#include "rgb_model.h"
#include "rgb_walk_forward.h"
#include "rgb_walk_table.h"
#include "rgb_x86_lanes.h"
#include "rgb_x86_reverse.h"

namespace pixkit::detail {
namespace {

using std::size_t;
using u8 = std::uint8_t;

// The lane operations that SSE2 and SSSE3 have (rgb_x86_lanes.h has the wider sets').
struct SseVectors {
  using F = __m128;
  using I = __m128i;
  static F set(float v) { return _mm_set1_ps(v); }
  static I set32(std::uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }
  static I set16(short v) { return _mm_set1_epi16(v); }
  static F add(F a, F b) { return _mm_add_ps(a, b); }
  static I cvtt(F v) { return _mm_cvttps_epi32(v); }
  static F cvt(I v) { return _mm_cvtepi32_ps(v); }
  static I add32(I a, I b) { return _mm_add_epi32(a, b); }
  static I packs32(I a, I b) { return _mm_packs_epi32(a, b); }
  static I packus16(I a, I b) { return _mm_packus_epi16(a, b); }
  static I min16(I a, I b) { return _mm_min_epi16(a, b); }
  static I madd16(I a, I b) { return _mm_madd_epi16(a, b); }
  static I shuffle8(I v, I m) { return _mm_shuffle_epi8(v, m); }
};

// ---- Forward: bytes to luma and colour differences ----

// Channel c (0 R, 1 G, 2 B) of the four pixels starting at byte kBase of
// a load, in the low byte of each 32-bit lane.
template <int kBase>
inline __m128i channel(__m128i v, int c) {
  const char a = static_cast<char>(kBase + c), z = kNoByte;
  return _mm_shuffle_epi8(
      v, _mm_setr_epi8(a, z, z, z, static_cast<char>(a + 3), z, z, z, static_cast<char>(a + 6), z,
                       z, z, static_cast<char>(a + 9), z, z, z));
}

// The luma of four pixels from S = 299 R + 587 G + 114 B in 32-bit lanes:
// float(double(S) * 0.001), as luma_of_sum() in rgb_luma_sum.h.
inline __m128 luma4(__m128i s) {
  const __m128d k = _mm_set1_pd(0.001);
  const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(s), k));
  const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(s, s)), k));
  return _mm_movelh_ps(lo, hi);
}

// The channels of four pixels (32-bit lanes) and their luma (a kernel
// that does not use a channel lets the compiler drop its shuffle).
struct Quad {
  __m128 y;
  __m128i r, g, b;
};

template <int kBase>
inline Quad quad(__m128i v) {
  const char z = kNoByte;
  const auto at = [](int k) { return static_cast<char>(kBase + k); };
  // R | G << 16 and B in each 32-bit lane, for luma_sum.
  const __m128i rg = _mm_shuffle_epi8(v, _mm_setr_epi8(at(0), z, at(1), z, at(3), z, at(4), z,
                                                       at(6), z, at(7), z, at(9), z, at(10), z));
  const __m128i b = channel<kBase>(v, 2);
  return {luma4(luma_sum<SseVectors>(rg, b)), channel<kBase>(v, 0), channel<kBase>(v, 1), b};
}

// A block's plane as two vectors: pixels 0..3 and 4..7.
struct Ints {
  __m128i lo, hi;
};
struct Floats {
  __m128 lo, hi;
};
struct Pixels {
  Floats y;
  Ints r, g, b;
};

// Lanes 0 and 2 of a and of b: the even pixels of 8; of a channel, as floats.
inline __m128 evens(__m128 a, __m128 b) { return _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)); }
inline __m128 evens(Ints c) {
  return _mm_cvtepi32_ps(_mm_castps_si128(evens(_mm_castsi128_ps(c.lo), _mm_castsi128_ps(c.hi))));
}

// The blocks of this file for the walks of rgb_walk_forward.h (no streaming).
struct SseOps {
  static constexpr size_t kBlock = 8;
  static constexpr bool kStreams = false, kMaskedParts = false;
  // Two loads inside the 24 bytes: bytes 0..15 (pixels 0..3 at offsets 0, 3,
  // 6, 9) and 8..23 (pixels 4..7 at offsets 4, 7, 10, 13).
  template <bool>
  static Pixels pixels(const u8 *rgb) {
    const Quad a = quad<0>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(rgb)));
    const Quad b = quad<4>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(rgb + 8)));
    return {{a.y, b.y}, {a.r, b.r}, {a.g, b.g}, {a.b, b.b}};
  }
  static Floats difference(Ints c, Floats y) {
    return {_mm_sub_ps(_mm_cvtepi32_ps(c.lo), y.lo), _mm_sub_ps(_mm_cvtepi32_ps(c.hi), y.hi)};
  }
  template <bool>
  static void store(float *p, Floats v) {
    _mm_storeu_ps(p, v.lo);
    _mm_storeu_ps(p + 4, v.hi);
  }
  struct Evens {
    __m128 dr, db;
  };
  static Evens even_differences(const Pixels &p) {
    const __m128 le = evens(p.y.lo, p.y.hi);
    return {_mm_sub_ps(evens(p.r), le), _mm_sub_ps(evens(p.b), le)};
  }
  template <bool>
  static void store_evens(float *cr, float *cb, Evens e) {
    _mm_storeu_ps(cr, e.dr);
    _mm_storeu_ps(cb, e.db);
  }
  // A 32-bit lane gains at most 2 * 255 per block: 2^20 blocks fit easily.
  using Lane = __m128i;
  static constexpr size_t kSumRun = size_t{1} << 20;
  static Lane accumulate(Lane s, Ints c) { return _mm_add_epi32(s, _mm_add_epi32(c.lo, c.hi)); }
  static std::uint64_t total(Lane v) { return sum_of_lanes(v); }
};

// ---- Reverse: the steps of rgb_x86_reverse.h without packusdw, pminuw or
// roundps (docs/kernels.md), the green's products unfused ----

struct SseLanes : SseVectors {
  using S = Sums<SseLanes>;
  static constexpr size_t kLanes = 4, kBlock = 8, kStep = 64, kOverrun = 0;
  static constexpr bool kHalfStep = false, kStream = false, kMasked = false;
  static constexpr size_t kPrefetch = 0, kPrefetch420 = 0;
  static constexpr short kGreenStart = INT16_MAX;  // signed minimum of the low words less 2^15

  static I mask(LaneBytes m) { return lane_mask(m); }
  static F fmadd(F a, F b, F c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
  static F fnmadd(F a, F b, F c) { return _mm_sub_ps(c, _mm_mul_ps(a, b)); }

  static bool doubtful(I red_blue, I green) {
    const I out_of_range = _mm_cmpeq_epi16(red_blue, set16(INT16_MIN));
    const I near = _mm_and_si128(
        _mm_cmplt_epi16(green, set16(static_cast<short>(INT16_MIN + kGreenMargin))), set32(0xFFFF));
    return _mm_movemask_epi8(_mm_or_si128(out_of_range, near)) != 0;
  }
  // G0..7 (twice) as bytes: the high halves with signed saturation, then
  // limited to 0..255 by the unsigned one.
  static I greens(I va, I vb, I &doubt) {
    const I flip = set32(0x8000);
    doubt = _mm_min_epi16(doubt, _mm_min_epi16(_mm_xor_si128(va, flip), _mm_xor_si128(vb, flip)));
    const I g16 = _mm_packs_epi32(_mm_srai_epi32(va, 16), _mm_srai_epi32(vb, 16));
    return _mm_packus_epi16(g16, g16);
  }
  // The 24 bytes of 8 pixels: output byte k is channel k % 3 of pixel p =
  // k / 3, R from rb[p] (p < 4) or rb[p + 4], B from rb[p + 4] or rb[p + 8],
  // G from g[p].
  static PairBytes<SseLanes> pair_bytes(I rb, I g) {
    const char z = kNoByte;
    return {
        _mm_or_si128(
            _mm_shuffle_epi8(rb, _mm_setr_epi8(0, z, 4, 1, z, 5, 2, z, 6, 3, z, 7, 8, z, 12, 9)),
            _mm_shuffle_epi8(g, _mm_setr_epi8(z, 0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z, z))),
        _mm_or_si128(
            _mm_shuffle_epi8(rb,
                             _mm_setr_epi8(z, 13, 10, z, 14, 11, z, 15, z, z, z, z, z, z, z, z)),
            _mm_shuffle_epi8(g, _mm_setr_epi8(5, z, z, 6, z, z, 7, z, z, z, z, z, z, z, z, z)))};
  }

  static S block(const Planes &in, size_t i) {
    const F l = _mm_loadu_ps(in.y + i);
    return {l, add(_mm_loadu_ps(in.cr + i), l), add(_mm_loadu_ps(in.cb + i), l)};
  }
  static void load_pair(const Planes &in, size_t i, S &a, S &b) {
    a = block(in, i);
    b = block(in, i + kLanes);
  }
  // Each of the four samples twice: c0 c0 c1 c1 and c2 c2 c3 c3.
  static void load_pair(const Planes420 &in, size_t i, S &a, S &b) {
    const F c = _mm_loadu_ps(in.cr + i / 2), d = _mm_loadu_ps(in.cb + i / 2);
    const F la = _mm_loadu_ps(in.y + i), lb = _mm_loadu_ps(in.y + i + kLanes);
    a = {la, add(_mm_unpacklo_ps(c, c), la), add(_mm_unpacklo_ps(d, d), la)};
    b = {lb, add(_mm_unpackhi_ps(c, c), lb), add(_mm_unpackhi_ps(d, d), lb)};
  }
  template <Stores>
  static void store_pair(const PairBytes<SseLanes> *p, int k, u8 *out) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), p[k].a);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 16), p[k].b);
  }

  // The exact path: the byte clamp by float limits (rgb_integer_limits.h),
  // NaN to 255.5 by the operand order of minps.
  static I clamp_float_sum(F s) {
    const F t = _mm_min_ps(_mm_add_ps(s, set(kHalfBelow)), set(255.5f));
    return _mm_cvttps_epi32(_mm_max_ps(t, _mm_setzero_ps()));
  }
  // G of the low two pixels exactly as the model, in double, byte_clamped
  // by q + 0.5 limited to [0, 255.75] (a NaN, kept by maxpd, to 255.75).
  static I green2_exact(F y, I r, I b) {
    const __m128d pr = _mm_mul_pd(_mm_set1_pd(kWeightR), _mm_cvtepi32_pd(r));
    const __m128d pb = _mm_mul_pd(_mm_set1_pd(kWeightB), _mm_cvtepi32_pd(b));
    const __m128d t = _mm_sub_pd(_mm_sub_pd(_mm_cvtps_pd(y), pr), pb);
    const __m128d s = _mm_add_pd(_mm_div_pd(t, _mm_set1_pd(kWeightG)), _mm_set1_pd(0.5));
    return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(_mm_setzero_pd(), s), _mm_set1_pd(255.75)));
  }
  [[gnu::noinline]] static I green4_exact(F y, I r, I b) {
    const I lo = green2_exact(y, r, b);
    const I hi =
        green2_exact(_mm_movehl_ps(y, y), _mm_unpackhi_epi64(r, r), _mm_unpackhi_epi64(b, b));
    return _mm_unpacklo_epi64(lo, hi);
  }
  // G of four pixels by the unfused float estimate of rgb_division.h, NaN
  // and above to 255, below 0 to 0 by the packs; `slow` near a boundary.
  static I green4(const S &s, I r, I b, F &slow) {
    F q = _mm_mul_ps(s.l, set(kGreenScale));
    q = _mm_sub_ps(q, _mm_mul_ps(_mm_cvtepi32_ps(r), set(kRedToGreen)));
    q = _mm_sub_ps(q, _mm_mul_ps(_mm_cvtepi32_ps(b), set(kBlueToGreen)));
    const F qc = _mm_min_ps(q, set(255.0f));
    const I n = _mm_cvtps_epi32(qc);
    const F off = _mm_andnot_ps(set(-0.0f), _mm_sub_ps(qc, _mm_cvtepi32_ps(n)));
    slow = _mm_cmpgt_ps(off, set(kGreenFastLimit));
    return n;
  }
  template <class In>
  static void exact_pair(const In &in, size_t i, size_t, u8 *out) {
    S h[2];
    load_pair(in, i, h[0], h[1]);
    I r[2], g[2], b[2];
    F slow[2];
    for (int k = 0; k < 2; ++k) {
      r[k] = clamp_float_sum(h[k].sr);
      b[k] = clamp_float_sum(h[k].sb);
      g[k] = green4(h[k], r[k], b[k], slow[k]);
      if (_mm_movemask_ps(slow[k])) g[k] = green4_exact(h[k].l, r[k], b[k]);
    }
    // R0..R7 G0..G7 and B0..B7 twice; the signed packs keep a negative green
    // negative, the unsigned ones make it 0.
    const I rg = _mm_packus_epi16(_mm_packs_epi32(r[0], r[1]), _mm_packs_epi32(g[0], g[1]));
    const I b16 = _mm_packs_epi32(b[0], b[1]);
    const I bb = _mm_packus_epi16(b16, b16);
    const char z = kNoByte;
    _mm_storeu_si128(
        reinterpret_cast<__m128i *>(out),
        _mm_or_si128(
            _mm_shuffle_epi8(rg, _mm_setr_epi8(0, 8, z, 1, 9, z, 2, 10, z, 3, 11, z, 4, 12, z, 5)),
            _mm_shuffle_epi8(bb, _mm_setr_epi8(z, z, 0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z))));
    _mm_storel_epi64(
        reinterpret_cast<__m128i *>(out + 16),
        _mm_or_si128(
            _mm_shuffle_epi8(rg, _mm_setr_epi8(13, z, 6, 14, z, 7, 15, z, z, z, z, z, z, z, z, z)),
            _mm_shuffle_epi8(bb, _mm_setr_epi8(z, 5, z, z, 6, z, z, 7, z, z, z, z, z, z, z, z))));
  }
};

}  // namespace

// External: the list of sets (rgb_kernel_sets.h) refers to it.
extern constinit const KernelTable kSseKernels = walk_table<SseOps, X86Steps<SseLanes>>("sse");

}  // namespace pixkit::detail
