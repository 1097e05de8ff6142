// SSE2 + SSSE3 row kernels, for x86 CPUs without AVX2 and for 32-bit x86.
// pshufb (SSSE3) moves the bytes between interleaved RGB and 32-bit lanes:
// it made every conversion faster than SSE2 shifts, masks and unpacks, and
// no SSE4.1 instruction shortens these kernels (bench/README.md). Only this
// file is compiled for them, and its helpers have internal linkage.
//
// Blocks of 8 pixels (24 bytes, two vectors of 4 floats per plane); the
// last n % 8 pixels go to the scalar kernel, so nothing outside the
// caller's buffers is touched. No FMA: the luma takes the integer route of
// rgb_luma_sum.h with a double multiplication, the reconstruction the
// integer limits of rgb_integer_limits.h with unfused products, the steps
// in doubt rewritten by the unfused float estimate of rgb_division.h with
// an exact double division (divpd) near a rounding boundary.
#include <tmmintrin.h>

#include <cstdint>

#include "rgb_division.h"
#include "rgb_integer_limits.h"
#include "rgb_kernels.h"
#include "rgb_luma_sum.h"
#include "rgb_model.h"
#include "rgb_walk_forward.h"

namespace pixkit::detail {
namespace {

using std::size_t;
using u8 = std::uint8_t;

constexpr size_t kBlock = 8;  // pixels per vector step
constexpr char kZero = -128;  // pshufb: a set top bit gives a zero byte

// ---------------------------------------------------------------------------
// Forward: bytes to luma and colour differences.

// Channel c (0 R, 1 G, 2 B) of the four pixels starting at byte kBase of
// a load, in the low byte of each 32-bit lane.
template <int kBase>
inline __m128i channel(__m128i v, int c) {
  const char a = static_cast<char>(kBase + c), z = kZero;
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
  const char z = kZero;
  const auto at = [](int k) { return static_cast<char>(kBase + k); };
  // R in the low and G in the high 16 bits of each lane, so that one
  // pmaddwd gives 299 R + 587 G; B (high half zero) gives 114 B. S is
  // exact: at most 255000.
  const __m128i rg = _mm_shuffle_epi8(v, _mm_setr_epi8(at(0), z, at(1), z, at(3), z, at(4), z,
                                                       at(6), z, at(7), z, at(9), z, at(10), z));
  const __m128i b = channel<kBase>(v, 2);
  const __m128i s = _mm_add_epi32(
      _mm_madd_epi16(rg, _mm_set1_epi32(static_cast<int>(kLumaSumR | kLumaSumG << 16))),
      _mm_madd_epi16(b, _mm_set1_epi32(static_cast<int>(kLumaSumB))));
  return {luma4(s), channel<kBase>(v, 0), channel<kBase>(v, 1), b};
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

// The blocks of this file for the walks of rgb_walk_forward.h, with
// ordinary stores only.
struct SseOps {
  static constexpr size_t kBlock = 8;
  static constexpr bool kStreams = false, kMaskedParts = false;
  // The 24 bytes of 8 pixels in two loads that stay inside them: bytes
  // 0..15 (pixels 0..3 at offsets 0, 3, 6, 9) and 8..23 (pixels 4..7 at
  // offsets 4, 7, 10, 13).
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

constexpr auto to_ycc_sse = to_ycc_walk<SseOps>;
constexpr auto to_ycc_sums_sse = to_ycc_sums_walk<SseOps>;
constexpr auto to_y_sse = to_y_walk<SseOps>;
constexpr auto to_ycc420_sse = to_ycc420_walk<SseOps>;

// ---------------------------------------------------------------------------
// Reverse: floats to bytes, on the integer limits of rgb_integer_limits.h,
// with the products of the green unfused (the bound there covers both).
//
// Blocks of 8 pixels, as two halves a and b of 4: the 16-bit R and B of
// both pack to one vector of bytes, and their greens to one of bytes. A
// step of 64 pixels keeps the least 16-bit R and B and the least low half
// of the greens' fixed-point values (offset by 2^15 for the signed
// minimum), and a step in which either says a lane may be wrong is done
// again by the exact path (rebuild8_exact).

// What a step has seen that may make its fast bytes wrong.
struct Doubts {
  __m128i red_blue = _mm_set1_epi16(INT16_MAX);  // -32768: a NaN, infinite or huge sum
  __m128i green = _mm_set1_epi16(INT16_MAX);     // low words, less 2^15: below the margin
  bool any() const {
    const __m128i out_of_range = _mm_cmpeq_epi16(red_blue, _mm_set1_epi16(INT16_MIN));
    const __m128i near = _mm_and_si128(
        _mm_cmplt_epi16(green, _mm_set1_epi16(static_cast<short>(INT16_MIN + kGreenMargin))),
        _mm_set1_epi32(0xFFFF));
    return _mm_movemask_epi8(_mm_or_si128(out_of_range, near)) != 0;
  }
};

// floor(s + 0.5) of each channel sum as a 32-bit integer (INT_MIN for NaN,
// infinities and |s| >= 2^31).
inline __m128i half_up(__m128 s) {
  return _mm_cvttps_epi32(_mm_add_ps(s, _mm_set1_ps(kHalfBelow)));
}

// The fixed-point green of four pixels whose R bytes start at byte `from`
// of rb (their B bytes 4 later): K = 299 R + 114 B by pmaddwd, then x.
inline __m128i green_fixed(__m128i rb, char from, __m128 l) {
  const char z = kZero, r = from, b = static_cast<char>(from + 4);
  const __m128i pairs = _mm_shuffle_epi8(
      rb, _mm_setr_epi8(r, z, b, z, r + 1, z, b + 1, z, r + 2, z, b + 2, z, r + 3, z, b + 3, z));
  const __m128i k = _mm_madd_epi16(pairs, _mm_set1_epi32(static_cast<int>(kRedBlueWeights)));
  const __m128 t = _mm_add_ps(_mm_mul_ps(l, _mm_set1_ps(kGreenY)), _mm_set1_ps(kGreenOffset));
  return _mm_cvttps_epi32(_mm_sub_ps(t, _mm_mul_ps(_mm_cvtepi32_ps(k), _mm_set1_ps(kGreenK))));
}

// Rebuilds 8 pixels from their luma and channel sums Cr + Y and Cb + Y
// (halves a and b) and stores their 24 bytes, noting the doubts.
inline void rebuild8(const __m128 l[2], const __m128 sr[2], const __m128 sb[2], Doubts &doubts,
                     u8 *out) {
  const __m128i words_a = _mm_packs_epi32(half_up(sr[0]), half_up(sb[0]));
  const __m128i words_b = _mm_packs_epi32(half_up(sr[1]), half_up(sb[1]));
  doubts.red_blue = _mm_min_epi16(doubts.red_blue, _mm_min_epi16(words_a, words_b));
  // R0..3 B0..3 R4..7 B4..7, limited to 0..255.
  const __m128i rb = _mm_packus_epi16(words_a, words_b);
  const __m128i va = green_fixed(rb, 0, l[0]), vb = green_fixed(rb, 8, l[1]);
  const __m128i flip = _mm_set1_epi32(0x8000);
  doubts.green =
      _mm_min_epi16(doubts.green, _mm_min_epi16(_mm_xor_si128(va, flip), _mm_xor_si128(vb, flip)));
  // G0..7 (twice): the high halves with signed saturation, then limited to
  // 0..255 by the unsigned one.
  const __m128i g16 = _mm_packs_epi32(_mm_srai_epi32(va, 16), _mm_srai_epi32(vb, 16));
  const __m128i g = _mm_packus_epi16(g16, g16);
  // Output byte k is channel k % 3 of pixel p = k / 3: R from rb[p] (p < 4)
  // or rb[p + 4], B from rb[p + 4] or rb[p + 8], G from g[p].
  const char z = kZero;
  const __m128i first = _mm_or_si128(
      _mm_shuffle_epi8(rb, _mm_setr_epi8(0, z, 4, 1, z, 5, 2, z, 6, 3, z, 7, 8, z, 12, 9)),
      _mm_shuffle_epi8(g, _mm_setr_epi8(z, 0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z, z)));
  const __m128i last =
      _mm_or_si128(_mm_shuffle_epi8(rb, _mm_setr_epi8(z, 13, 10, z, 14, 11, z, 15,  //
                                                      z, z, z, z, z, z, z, z)),
                   _mm_shuffle_epi8(g, _mm_setr_epi8(5, z, z, 6, z, z, 7, z,  //
                                                     z, z, z, z, z, z, z, z)));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), first);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 16), last);
}

// The exact path of a step in doubt, lane by lane in vectors: the byte
// clamp by float limits (NaN to 255) and the green by the unfused float
// estimate of rgb_division.h with an exact double division (divpd) for the
// lanes near a rounding boundary. The scalar kernel would give the same
// bytes, but on arbitrary floats it spends about 100 cycles a pixel on
// mispredicted branches.
//
// The byte clamp of a float channel sum s: floor(s + 0.5) limited to
// 0..255, NaN giving 255. trunc(fl(s + h)) with h = 0.5 - 2^-25 is that
// value for every s in [0, 255] (rgb_integer_limits.h proves it); the sum is
// limited to 255.5 above (minps returns its second operand when either is
// NaN, so NaN becomes 255.5) and to 0 below (-inf and huge negative values
// included) before the truncation, which then only sees [0, 255.5].
inline __m128i clamp_float_sum(__m128 s) {
  const __m128 t = _mm_min_ps(_mm_add_ps(s, _mm_set1_ps(kHalfBelow)), _mm_set1_ps(255.5f));
  return _mm_cvttps_epi32(_mm_max_ps(t, _mm_setzero_ps()));
}

// G of two pixels (the low lanes of y, r, b) exactly as the model:
// ((Y - wr R) - wb B) / wg, each step rounded in double, then the byte
// clamp of the double: s = q + 0.5 limited to [0, 255.75] (maxpd with s
// second keeps a NaN, minpd then turns it into 255.75) and truncated.
inline __m128i green2_exact(__m128 y, __m128i r, __m128i b) {
  const __m128d pr = _mm_mul_pd(_mm_set1_pd(kWeightR), _mm_cvtepi32_pd(r));
  const __m128d pb = _mm_mul_pd(_mm_set1_pd(kWeightB), _mm_cvtepi32_pd(b));
  const __m128d t = _mm_sub_pd(_mm_sub_pd(_mm_cvtps_pd(y), pr), pb);
  const __m128d s = _mm_add_pd(_mm_div_pd(t, _mm_set1_pd(kWeightG)), _mm_set1_pd(0.5));
  const __m128d c = _mm_min_pd(_mm_max_pd(_mm_setzero_pd(), s), _mm_set1_pd(255.75));
  return _mm_cvttpd_epi32(c);
}

[[gnu::noinline]] __m128i green4_exact(__m128 y, __m128i r, __m128i b) {
  const __m128i lo = green2_exact(y, r, b);
  const __m128i hi =
      green2_exact(_mm_movehl_ps(y, y), _mm_unpackhi_epi64(r, r), _mm_unpackhi_epi64(b, b));
  return _mm_unpacklo_epi64(lo, hi);
}

// G of four pixels by the float estimate of rgb_division.h, with separate
// products and subtractions (the bound there holds for both). A fast lane
// gets n, the estimate limited to 255 above (NaN to 255 through the
// operand order) and rounded to the nearest integer; below 0 it may be
// negative, or INT_MIN for estimates below -2^31, and the signed then
// unsigned saturation of the byte packing turns it into 0, which that
// proof gives every estimate below 0. A lane whose estimate lies farther
// than kGreenFastLimit from n is slow.
struct GreenEstimate {
  __m128i n;
  __m128 slow;  // all ones where the lane needs the exact division
};

inline GreenEstimate green_estimate(__m128 l, __m128i r, __m128i b) {
  __m128 q = _mm_mul_ps(l, _mm_set1_ps(kGreenScale));
  q = _mm_sub_ps(q, _mm_mul_ps(_mm_cvtepi32_ps(r), _mm_set1_ps(kRedToGreen)));
  q = _mm_sub_ps(q, _mm_mul_ps(_mm_cvtepi32_ps(b), _mm_set1_ps(kBlueToGreen)));
  const __m128 qc = _mm_min_ps(q, _mm_set1_ps(255.0f));
  const __m128i n = _mm_cvtps_epi32(qc);
  const __m128 off = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_sub_ps(qc, _mm_cvtepi32_ps(n)));
  return {n, _mm_cmpgt_ps(off, _mm_set1_ps(kGreenFastLimit))};
}

// Stores 8 pixels, given rg = R0..R7 G0..G7 and bb = B0..B7 (twice).
inline void store_bytes(__m128i rg, __m128i bb, u8 *out) {
  const char z = kZero;
  // Output byte k is channel k % 3 of pixel k / 3: R from rg[i], G from
  // rg[8 + i], B from bb[i].
  const __m128i first = _mm_or_si128(
      _mm_shuffle_epi8(rg, _mm_setr_epi8(0, 8, z, 1, 9, z, 2, 10, z, 3, 11, z, 4, 12, z, 5)),
      _mm_shuffle_epi8(bb, _mm_setr_epi8(z, z, 0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z)));
  const __m128i last =
      _mm_or_si128(_mm_shuffle_epi8(rg, _mm_setr_epi8(13, z, 6, 14, z, 7, 15, z,  //
                                                      z, z, z, z, z, z, z, z)),
                   _mm_shuffle_epi8(bb, _mm_setr_epi8(z, 5, z, z, 6, z, z, 7,  //
                                                      z, z, z, z, z, z, z, z)));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), first);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 16), last);
}

// Stores the 24 bytes of 8 pixels from their channels in 32-bit lanes
// (pixels 0..3 in [0], 4..7 in [1]).
inline void store_pixels(const __m128i r[2], const __m128i g[2], const __m128i b[2], u8 *out) {
  // rg: R0..R7 G0..G7, bb: B0..B7 twice. The signed packing keeps a
  // negative green negative, the unsigned one makes it 0.
  const __m128i rg = _mm_packus_epi16(_mm_packs_epi32(r[0], r[1]), _mm_packs_epi32(g[0], g[1]));
  const __m128i b16 = _mm_packs_epi32(b[0], b[1]);
  const __m128i bb = _mm_packus_epi16(b16, b16);
  store_bytes(rg, bb, out);
}

// Rebuilds 8 pixels from their luma and channel sums Cr + Y and Cb + Y.
// One test decides for the block whether any lane needs the exact division.
inline void rebuild8_exact(const __m128 l[2], const __m128 sr[2], const __m128 sb[2], u8 *out) {
  __m128i r[2], g[2], b[2];
  __m128 slow[2];
  for (int k = 0; k < 2; ++k) {
    r[k] = clamp_float_sum(sr[k]);
    b[k] = clamp_float_sum(sb[k]);
    const GreenEstimate e = green_estimate(l[k], r[k], b[k]);
    g[k] = e.n;
    slow[k] = e.slow;
  }
  if (__builtin_expect(_mm_movemask_ps(_mm_or_ps(slow[0], slow[1])) != 0, 0)) {
    for (int k = 0; k < 2; ++k)
      if (_mm_movemask_ps(slow[k])) g[k] = green4_exact(l[k], r[k], b[k]);
  }
  store_pixels(r, g, b, out);
}

// Blocks from pixel i: steps of 64 pixels, one test of the doubts each,
// then single blocks; every block or step in doubt is rewritten by the
// exact path, the last n % 8 pixels by the scalar kernel. load(i, l, sr,
// sb) gives the luma and channel sums of the block at pixel i, exact(i,
// count, out) the scalar kernel's pixels.
template <class Load, class Exact>
void rebuild_run(size_t n, u8 *rgb, const Load &load, const Exact &exact) {
  constexpr size_t kStep = 8 * kBlock;
  // Out of line: only steps in doubt need it.
  const auto rewrite = [&](size_t i, size_t count) __attribute__((noinline)) {
    for (size_t k = i; k < i + count; k += kBlock) {
      __m128 l[2], sr[2], sb[2];
      load(k, l, sr, sb);
      rebuild8_exact(l, sr, sb, rgb + 3 * k);
    }
  };
  const auto blocks = [&](size_t i, size_t count) {
    Doubts doubts;
    for (size_t k = i; k < i + count; k += kBlock) {
      __m128 l[2], sr[2], sb[2];
      load(k, l, sr, sb);
      rebuild8(l, sr, sb, doubts, rgb + 3 * k);
    }
    if (__builtin_expect(doubts.any(), 0)) rewrite(i, count);
  };
  size_t i = 0;
  for (; i + kStep <= n; i += kStep) blocks(i, kStep);
  for (; i + kBlock <= n; i += kBlock) blocks(i, kBlock);
  exact(i, n - i, rgb + 3 * i);
}

void from_ycc_sse(const float *y, const float *cr, const float *cb, size_t n, u8 *rgb) {
  rebuild_run(
      n, rgb,
      [&](size_t i, __m128 l[2], __m128 sr[2], __m128 sb[2]) {
        for (int k = 0; k < 2; ++k) {
          l[k] = _mm_loadu_ps(y + i + 4 * k);
          sr[k] = _mm_add_ps(_mm_loadu_ps(cr + i + 4 * k), l[k]);
          sb[k] = _mm_add_ps(_mm_loadu_ps(cb + i + 4 * k), l[k]);
        }
      },
      [&](size_t i, size_t count, u8 *out) { from_ycc_scalar(y + i, cr + i, cb + i, count, out); });
}

void from_ycc420_sse(const float *y, const float *cr, const float *cb, ColumnPairs length,
                     u8 *rgb) {
  // Pixel i takes element i / 2; i and every count are even.
  rebuild_run(
      2 * static_cast<size_t>(length), rgb,
      [&](size_t i, __m128 l[2], __m128 sr[2], __m128 sb[2]) {
        // Each of the four samples twice: c0 c0 c1 c1 and c2 c2 c3 c3.
        const __m128 c = _mm_loadu_ps(cr + i / 2), d = _mm_loadu_ps(cb + i / 2);
        const __m128 ct[2] = {_mm_unpacklo_ps(c, c), _mm_unpackhi_ps(c, c)};
        const __m128 dt[2] = {_mm_unpacklo_ps(d, d), _mm_unpackhi_ps(d, d)};
        for (int k = 0; k < 2; ++k) {
          l[k] = _mm_loadu_ps(y + i + 4 * k);
          sr[k] = _mm_add_ps(ct[k], l[k]);
          sb[k] = _mm_add_ps(dt[k], l[k]);
        }
      },
      [&](size_t i, size_t count, u8 *out) {
        from_ycc420_scalar(y + i, cr + i / 2, cb + i / 2, ColumnPairs{count / 2}, out);
      });
}

}  // namespace

// External: the list of sets (rgb_kernel_sets.h) refers to it.
extern const KernelTable kSseKernels = {
    .name = "sse",
    .to_ycc = to_ycc_sse,
    .to_ycc_sums = to_ycc_sums_sse,
    .to_ycc420_rows = ycc420_rows_by_row<to_ycc420_sse, to_y_sse>,
    .from_ycc = from_ycc_sse,
    .from_ycc420 = from_ycc420_sse,
};

}  // namespace pixkit::detail
