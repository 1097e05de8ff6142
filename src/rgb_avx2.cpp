// AVX2 + FMA row kernels. Only this file is compiled for them, and its
// helpers have internal linkage, so baseline code never picks one up.
//
// Blocks of 8 pixels (24 bytes, 8 floats per plane); the scalar kernel
// writes a streamed run's pixels before its line boundary (forward) and the
// last n % 8, so nothing outside the caller's buffers is touched. The luma
// takes the integer route of rgb_luma_sum.h, the reconstruction the integer
// limits of rgb_integer_limits.h with the steps in doubt rewritten by the
// float estimate and exact division of rgb_division.h; each is checked
// against the model on every colour.
#include <immintrin.h>

#include <bit>
#include <cstdint>

#include "rgb_division.h"
#include "rgb_integer_limits.h"
#include "rgb_kernels.h"
#include "rgb_luma_sum.h"
#include "rgb_model.h"
#include "rgb_stream.h"
#include "rgb_walk_forward.h"

namespace pixkit::detail {
namespace {

using std::size_t;
using u8 = std::uint8_t;

constexpr size_t kBlock = 8;  // pixels per vector step

// ---------------------------------------------------------------------------
// Forward: bytes to luma.

// Shuffle mask placing the bytes at lane offsets a..d (low lane) and e..h
// (high lane) into the low byte of eight 32-bit lanes, zero above.
__m256i int_lanes(char a, char b, char c, char d, char e, char f, char g, char h) {
  const char z = -128;  // pshufb: a set top bit gives a zero byte
  return _mm256_setr_epi8(a, z, z, z, b, z, z, z, c, z, z, z, d, z, z, z,  //
                          e, z, z, z, f, z, z, z, g, z, z, z, h, z, z, z);
}

// The 24 bytes of 8 pixels, loaded without reading past them: the low lane
// holds bytes 0..15 (pixels 0..3 at lane bytes 0..11), the high lane bytes
// 8..23 (pixels 4..7 at lane bytes 4..15).
inline __m256i load_block(const u8 *p) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// Channel c (0 R, 1 G, 2 B) of the 8 pixels as 32-bit integers.
inline __m256i channel(__m256i px, char c) {
  return _mm256_shuffle_epi8(px, int_lanes(c, 3 + c, 6 + c, 9 + c, 4 + c, 7 + c, 10 + c, 13 + c));
}

// R | G << 16 of each pixel: the 16-bit pairs that pmaddwd weighs.
inline __m256i red_green(__m256i px) {
  const char z = -128;
  return _mm256_shuffle_epi8(px,
                             _mm256_setr_epi8(0, z, 1, z, 3, z, 4, z, 6, z, 7, z, 9, z, 10, z,  //
                                              4, z, 5, z, 7, z, 8, z, 10, z, 11, z, 13, z, 14, z));
}

// The channels of a block and its luma.
struct Pixels {
  __m256i r, g, b;  // 32-bit lanes; g only where the sums need it
  __m256 y;
};

// S = 299 R + 587 G + 114 B exactly (two pmaddwd), then the FMA route of
// rgb_luma_sum.h: fma(s, kLumaHigh, s * kLumaLow) with s = float(S), exact.
template <bool kGreen>
inline Pixels pixels_of(__m256i px) {
  const __m256i rg = red_green(px);
  Pixels v;
  v.r = channel(px, 0);
  v.b = channel(px, 2);
  if constexpr (kGreen) v.g = _mm256_srli_epi32(rg, 16);
  const __m256i sum = _mm256_add_epi32(
      _mm256_madd_epi16(rg, _mm256_set1_epi32(static_cast<int>(kLumaSumR | kLumaSumG << 16))),
      _mm256_madd_epi16(v.b, _mm256_set1_epi32(static_cast<int>(kLumaSumB))));
  const __m256 s = _mm256_cvtepi32_ps(sum);
  v.y = _mm256_fmadd_ps(s, _mm256_set1_ps(kLumaHigh), _mm256_mul_ps(s, _mm256_set1_ps(kLumaLow)));
  return v;
}

// The blocks of this file for the walks of rgb_walk_forward.h.
struct Avx2Ops {
  static constexpr size_t kBlock = 8;
  static constexpr bool kStreams = true, kMaskedParts = false;
  // For the AVX2-only CPUs that bind this set: much faster on Zen 3.
  static constexpr bool kChunkedStream = true;
  static constexpr size_t kChromaStore = 16;
  // The row pairs' luma streams from rows of 1024 pixels (a stream of 1080p
  // frames a third faster, one frame again and again no slower), the colour
  // rows never (15-45% slower on Zen 3 even in whole lines): bench/README.md.
  static constexpr size_t kStreamLumaFrom = kStreamRowPixels;
  static constexpr size_t kStreamChromaFrom = ~size_t{0};

  template <bool kGreen>
  static Pixels pixels(const u8 *p) {
    prefetch_ahead(p);
    return pixels_of<kGreen>(load_block(p));
  }
  // Channel minus luma, in float (the channel is exact in float).
  static __m256 difference(__m256i c, __m256 y) { return _mm256_sub_ps(_mm256_cvtepi32_ps(c), y); }
  template <bool kStream>
  static void store(float *p, __m256 v) {
    kStream ? _mm256_stream_ps(p, v) : _mm256_storeu_ps(p, v);
  }
  static void stream_line(float *dst, const float *src) {
    _mm256_stream_ps(dst, _mm256_load_ps(src));
    _mm256_stream_ps(dst + 8, _mm256_load_ps(src + 8));
  }
  // Cr0 Cr2 Cr4 Cr6 | Cb0 Cb2 Cb4 Cb6.
  static __m256 even_differences(const Pixels &v) {
    // R0 R2 B0 B2 | R4 R6 B4 B6 beside Y0 Y2 Y0 Y2 | Y4 Y6 Y4 Y6.
    const __m256 rb = _mm256_cvtepi32_ps(_mm256_castps_si256(_mm256_shuffle_ps(
        _mm256_castsi256_ps(v.r), _mm256_castsi256_ps(v.b), _MM_SHUFFLE(2, 0, 2, 0))));
    const __m256 le = _mm256_permute_ps(v.y, _MM_SHUFFLE(2, 0, 2, 0));
    // Cr0 Cr2 Cb0 Cb2 | Cr4 Cr6 Cb4 Cb6, regrouped.
    const __m256d d = _mm256_castps_pd(_mm256_sub_ps(rb, le));
    return _mm256_castpd_ps(_mm256_permute4x64_pd(d, _MM_SHUFFLE(3, 1, 2, 0)));
  }
  template <bool kStream>
  static void store_evens(float *cr, float *cb, __m256 e) {
    kStream ? _mm_stream_ps(cr, _mm256_castps256_ps128(e))
            : _mm_storeu_ps(cr, _mm256_castps256_ps128(e));
    kStream ? _mm_stream_ps(cb, _mm256_extractf128_ps(e, 1))
            : _mm_storeu_ps(cb, _mm256_extractf128_ps(e, 1));
  }
  // 32-bit lanes, each gaining at most 255 per block.
  using Lane = __m256i;
  static constexpr size_t kSumRun = size_t{1} << 14;
  static Lane accumulate(Lane s, __m256i c) { return _mm256_add_epi32(s, c); }
  static std::uint64_t total(Lane v) { return sum_of_lanes(v); }

  // A row's two blocks a, b at a time: one prefetch (every line still gets
  // one), the even pixels of both by one shuffle of each, in the order
  // 0 2 8 10 | 4 6 12 14, put right by a permute (faster: bench/README.md).
  struct PairEvens {
    __m256 dr, db;
  };
  template <bool kLuma>
  static PairEvens top_pair(const u8 *p, float *y) {
    // R0 R2 B0 B2 | R4 R6 B4 B6 of a block, as 32-bit lanes.
    const __m256i even_rb = int_lanes(0, 6, 2, 8, 4, 10, 6, 12);
    prefetch_ahead(p);
    const __m256i pa = load_block(p), pb = load_block(p + 3 * kBlock);
    const __m256 ya = pixels_of<false>(pa).y, yb = pixels_of<false>(pb).y;
    store<kLuma>(y, ya);
    store<kLuma>(y + kBlock, yb);
    const __m256 rba = _mm256_castsi256_ps(_mm256_shuffle_epi8(pa, even_rb));
    const __m256 rbb = _mm256_castsi256_ps(_mm256_shuffle_epi8(pb, even_rb));
    const __m256 le = _mm256_shuffle_ps(ya, yb, _MM_SHUFFLE(2, 0, 2, 0));
    const auto evens = [&](__m256 c) {
      const __m256 d = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_castps_si256(c)), le);
      return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(d), _MM_SHUFFLE(3, 1, 2, 0)));
    };
    return {evens(_mm256_shuffle_ps(rba, rbb, _MM_SHUFFLE(1, 0, 1, 0))),
            evens(_mm256_shuffle_ps(rba, rbb, _MM_SHUFFLE(3, 2, 3, 2)))};
  }
  template <bool kLuma>
  static void bottom_pair(const u8 *p, float *y) {
    prefetch_ahead(p);
    store<kLuma>(y, pixels_of<false>(load_block(p)).y);
    store<kLuma>(y + kBlock, pixels_of<false>(load_block(p + 3 * kBlock)).y);
  }
};

// Prefetches in the object code: at least 1 (one per block).
void to_ycc_avx2(const u8 *rgb, size_t n, float *y, float *cr, float *cb) {
  to_ycc_walk<Avx2Ops>(rgb, n, y, cr, cb);
}

// Prefetches in the object code: at least 1 (one per block).
void to_ycc_sums_avx2(const u8 *rgb, size_t n, float *y, float *cr, float *cb, ChannelSums *sums) {
  to_ycc_sums_walk<Avx2Ops>(rgb, n, y, cr, cb, sums);
}

// Prefetches in the object code: at least 4 (two per row of a row-pair step).
void to_ycc420_rows_avx2(const u8 *top, const u8 *bottom, ColumnPairs pairs, float *y_top,
                         float *y_bottom, float *cr, float *cb) {
  to_ycc420_rows_walk<Avx2Ops>(top, bottom, pairs, y_top, y_bottom, cr, cb);
}

// ---------------------------------------------------------------------------
// Reverse: floats to bytes, on the integer limits of rgb_integer_limits.h.
//
// Blocks of 8 pixels go in pairs: the 16-bit R and B of two blocks pack to
// one vector of bytes and their greens to one vector of 16-bit words, and
// two byte shuffles give the 24 output bytes of each block. No lane is
// tested on its own: each step keeps the least 16-bit R and B and the least
// low half of the greens' fixed-point values, and a step in which either
// says a lane may be wrong is done again by the exact path (rebuild_exact_blocks).

// What a step has seen that may make its fast bytes wrong.
struct Doubts {
  __m256i red_blue = _mm256_set1_epi16(INT16_MAX);  // -32768: a NaN, infinite or huge sum
  __m256i green = _mm256_set1_epi16(-1);            // the low words count: below the margin
  bool any() const {
    const __m256i out_of_range = _mm256_cmpeq_epi16(red_blue, _mm256_set1_epi16(INT16_MIN));
    const __m256i margin = _mm256_set1_epi16(static_cast<short>(kGreenMargin - 1));
    const __m256i near = _mm256_cmpeq_epi16(_mm256_min_epu16(green, margin), green);
    return !_mm256_testz_si256(out_of_range, out_of_range) ||
           !_mm256_testz_si256(near, _mm256_set1_epi32(0xFFFF));
  }
};

// floor(s + 0.5) of each channel sum as a 32-bit integer (INT_MIN for NaN,
// infinities and |s| >= 2^31).
inline __m256i half_up(__m256 s) {
  return _mm256_cvttps_epi32(_mm256_add_ps(s, _mm256_set1_ps(kHalfBelow)));
}

// The first stage of a pair of blocks a and b: the bytes R and B of both,
// limited to 0..255 (per lane R of a's four pixels, B of a's, R of b's, B
// of b's), and the luma terms of their greens.
struct RedBlue {
  __m256i bytes;
  __m256 luma_a, luma_b;  // Y * kGreenY + kGreenOffset
};

template <class In>
inline RedBlue red_blue(const In &in, size_t a, size_t b, Doubts &doubts) {
  __m256 l, sr, sb;
  in.load(a, l, sr, sb);
  const __m256i words_a = _mm256_packs_epi32(half_up(sr), half_up(sb));
  const __m256 luma_a = _mm256_fmadd_ps(l, _mm256_set1_ps(kGreenY), _mm256_set1_ps(kGreenOffset));
  in.load(b, l, sr, sb);
  const __m256i words_b = _mm256_packs_epi32(half_up(sr), half_up(sb));
  const __m256 luma_b = _mm256_fmadd_ps(l, _mm256_set1_ps(kGreenY), _mm256_set1_ps(kGreenOffset));
  doubts.red_blue = _mm256_min_epi16(doubts.red_blue, _mm256_min_epi16(words_a, words_b));
  return {_mm256_packus_epi16(words_a, words_b), luma_a, luma_b};
}

// The fixed-point green of the block whose R bytes start at byte `from` of
// each lane: K = 299 R + 114 B by pmaddwd on the (R, B) pairs, then x.
inline __m256i green_fixed(__m256i bytes, char from, __m256 luma) {
  const char z = -128, r = from, b = static_cast<char>(from + 4);
  const __m256i pairs = _mm256_shuffle_epi8(
      bytes,
      _mm256_setr_epi8(r, z, b, z, r + 1, z, b + 1, z, r + 2, z, b + 2, z, r + 3, z, b + 3, z, r, z,
                       b, z, r + 1, z, b + 1, z, r + 2, z, b + 2, z, r + 3, z, b + 3, z));
  const __m256i k = _mm256_madd_epi16(pairs, _mm256_set1_epi32(static_cast<int>(kRedBlueWeights)));
  return _mm256_cvttps_epi32(
      _mm256_fnmadd_ps(_mm256_cvtepi32_ps(k), _mm256_set1_ps(kGreenK), luma));
}

// The second stage: the greens of both blocks, G in the high byte of each
// 16-bit word (per lane a's four pixels, then b's).
struct WithGreen {
  __m256i bytes, green;
};

inline WithGreen with_green(const RedBlue &p, Doubts &doubts) {
  const __m256i va = green_fixed(p.bytes, 0, p.luma_a), vb = green_fixed(p.bytes, 8, p.luma_b);
  doubts.green = _mm256_min_epu16(doubts.green, _mm256_min_epu16(va, vb));
  return {p.bytes, _mm256_packus_epi32(_mm256_srai_epi32(va, 8), _mm256_srai_epi32(vb, 8))};
}

// The third stage: the 24 bytes of each block, pixels 0..3 in the low
// lane's bytes 0..11 and pixels 4..7 in the high lane's. Interleaving the
// R and B bytes with the green words puts pixel j's R at byte 2j, B at
// byte 8 + 2j and G at byte 4j + 3 of a lane.
struct PairBytes {
  __m256i a, b;
};

inline PairBytes pair_bytes(const WithGreen &p) {
  const char z = -128;
  const __m256i gather = _mm256_setr_epi8(0, 3, 8, 2, 7, 10, 4, 11, 12, 6, 15, 14, z, z, z, z,  //
                                          0, 3, 8, 2, 7, 10, 4, 11, 12, 6, 15, 14, z, z, z, z);
  return {_mm256_shuffle_epi8(_mm256_unpacklo_epi8(p.bytes, p.green), gather),
          _mm256_shuffle_epi8(_mm256_unpackhi_epi8(p.bytes, p.green), gather)};
}

// The exact path of a step in doubt, lane by lane in vectors: the byte
// clamp by float limits (NaN to 255) and the green by the float estimate
// of rgb_division.h with the exact double division for the lanes near a
// rounding boundary. It gives every lane the model's bytes, whatever the
// floats; the scalar kernel would too, but on arbitrary floats it spends
// about 100 cycles a pixel on mispredicted branches (22 ns on Zen 5), so a
// step with one NaN in it would cost as much as 80 steps.
//
// The byte clamp of a float channel sum s: trunc(fl(s + h)), h the float
// below 0.5, is floor(s + 0.5) for every s >= 0 (rgb_integer_limits.h);
// above 255 the sum is at least 255.5 and is limited to it, NaN included
// (the operand order of min_ps); below 0 it truncates to 0 or less, as do
// -inf and huge values, and the lower limit makes that 0. The truncation
// stays in float: the bytes are used as floats by the green estimate and
// the packing. The lower limit is an integer max on the float's bits
// (int_max0): a float's bits read as a signed integer are negative exactly
// when its sign bit is set, so max(bits, 0) keeps every float >= +0 and
// turns every one with the sign bit (-0, -inf, any negative value) into +0.
inline __m256 int_max0(__m256 v) {
  return _mm256_castsi256_ps(_mm256_max_epi32(_mm256_castps_si256(v), _mm256_setzero_si256()));
}

inline __m256 clamp_float_sum(__m256 s) {
  // min_ps returns its second operand when either is NaN: a NaN sum
  // becomes 255.5, byte 255.
  const __m256 t =
      _mm256_min_ps(_mm256_add_ps(s, _mm256_set1_ps(kHalfBelow)), _mm256_set1_ps(255.5f));
  return int_max0(_mm256_round_ps(t, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
}

// The byte clamp of a double: s = v + 0.5, then 255 unless s < 256, 0 if
// s < 0, else s truncated. Limiting s to [0, 255.75] first gives all three
// cases, and NaN reaches the upper limit as above.
inline __m128i clamp_double(__m256d v) {
  const __m256d s = _mm256_add_pd(v, _mm256_set1_pd(0.5));
  const __m256d c = _mm256_min_pd(_mm256_max_pd(_mm256_setzero_pd(), s), _mm256_set1_pd(255.75));
  return _mm256_cvttpd_epi32(c);
}

// G of four pixels, exactly as the model: ((Y - wr R) - wb B) / wg, each
// step rounded in double; R and B are the bytes as floats.
inline __m128i green4_exact(__m128 y, __m128 r, __m128 b) {
  const __m256d yd = _mm256_cvtps_pd(y);
  const __m256d pr = _mm256_mul_pd(_mm256_set1_pd(kWeightR), _mm256_cvtps_pd(r));
  const __m256d pb = _mm256_mul_pd(_mm256_set1_pd(kWeightB), _mm256_cvtps_pd(b));
  const __m256d t = _mm256_sub_pd(_mm256_sub_pd(yd, pr), pb);
  return clamp_double(_mm256_div_pd(t, _mm256_set1_pd(kWeightG)));
}

[[gnu::noinline]] __m256 green8_exact(__m256 l, __m256 r, __m256 b) {
  const __m128i lo =
      green4_exact(_mm256_castps256_ps128(l), _mm256_castps256_ps128(r), _mm256_castps256_ps128(b));
  const __m128i hi = green4_exact(_mm256_extractf128_ps(l, 1), _mm256_extractf128_ps(r, 1),
                                  _mm256_extractf128_ps(b, 1));
  return _mm256_cvtepi32_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1));
}

// G of eight pixels. The quotient is estimated in float by multiplications
// and taken as the byte where it lies far enough from a rounding boundary;
// rgb_division.h proves that such a byte is the one of the exact division.
// Any other lane sends its step to the exact double division. All bytes
// are floats (0..255), with no conversion unit on the fast path.
struct GreenEstimate {
  __m256 n;     // the byte of each fast lane
  __m256i off;  // |qc - n| as bits: the lane is fast when it is at most the limit's
};

inline __m256i fast_limit() {
  return _mm256_set1_epi32(static_cast<int>(std::bit_cast<std::uint32_t>(kGreenFastLimit)));
}

inline GreenEstimate green_estimate(__m256 l, __m256 r, __m256 b) {
  __m256 q = _mm256_mul_ps(l, _mm256_set1_ps(kGreenScale));
  q = _mm256_fnmadd_ps(r, _mm256_set1_ps(kRedToGreen), q);
  q = _mm256_fnmadd_ps(b, _mm256_set1_ps(kBlueToGreen), q);
  // NaN becomes 255 through the operand order, as in clamp_float_sum; the
  // lower limit is the integer one (every negative q, -0 and -inf to +0).
  const __m256 qc = int_max0(_mm256_min_ps(q, _mm256_set1_ps(255.0f)));
  const __m256 n = _mm256_round_ps(qc, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  // |qc - n| as bits: a float >= 0 and never NaN, so the integer compare
  // with the limit's bits is the float compare.
  const __m256i off =
      _mm256_and_si256(_mm256_castps_si256(_mm256_sub_ps(qc, n)), _mm256_set1_epi32(0x7fffffff));
  return {n, off};
}

// The bytes of 8 pixels, 12 contiguous bytes per lane (pixels 0..3 in the
// low lane's dwords 0..2, pixels 4..7 in the high lane's dwords 4..6):
// R + 256 G + 65536 B per pixel, exact in float (integers below 2^24),
// converted once, then the three low bytes of each pixel put together.
inline __m256i pixel_bytes(__m256 r, __m256 g, __m256 b) {
  // The green last: R and B are ready earlier than G.
  const __m256 px =
      _mm256_fmadd_ps(g, _mm256_set1_ps(256.0f), _mm256_fmadd_ps(b, _mm256_set1_ps(65536.0f), r));
  const char z = -128;
  const __m256i compact = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z,  //
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z);
  return _mm256_shuffle_epi8(_mm256_cvttps_epi32(px), compact);
}

// The bytes of one block of 8 pixels, every green exact.
inline __m256i rebuild_exact(__m256 l, __m256 sr, __m256 sb) {
  const __m256 r = clamp_float_sum(sr), b = clamp_float_sum(sb);
  GreenEstimate g = green_estimate(l, r, b);
  const __m256i slow = _mm256_cmpgt_epi32(g.off, fast_limit());
  if (!_mm256_testz_si256(slow, slow)) g.n = green8_exact(l, r, b);
  return pixel_bytes(r, g.n, b);
}

// Stores the 24 bytes of 8 pixels exactly.
inline void store_block(__m256i bytes, u8 *out) {
  const __m256i packed =
      _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(packed));
  _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 16), _mm256_extracti128_si256(packed, 1));
}

// Rewrites `count` pixels from pixel i (a multiple of 8) by the exact
// path, with exact stores; out of line, as only steps in doubt need it.
template <class In>
[[gnu::noinline]] void rebuild_exact_blocks(const In &in, size_t i, size_t count, u8 *out) {
  for (size_t k = 0; k < count; k += kBlock) {
    __m256 l, sr, sb;
    in.load(i + k, l, sr, sb);
    store_block(rebuild_exact(l, sr, sb), out + 3 * k);
  }
}

// Stores the 24 bytes of 8 pixels by a 16-byte store of each lane, which
// writes 4 bytes past them: the next block's store overwrites them. Two
// stores of 16 bytes ran faster than one permute and one of 32 (the
// permute takes two micro-ops on Zen 3), and at any output address a
// multiple of 4 the same 3 in 16 of them cross a cache line.
inline void store_block_over(__m256i bytes, u8 *out) {
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(bytes));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 12), _mm256_extracti128_si256(bytes, 1));
}

// Streams the 96 bytes of four blocks as three aligned vectors: each
// block's six dwords are moved to where they fall in the output and the
// vectors are put together by blends. `out` must be 32-byte aligned.
inline void stream_4_blocks(__m256i b0, __m256i b1, __m256i b2, __m256i b3, u8 *out) {
  // Block dwords 0..5 are lane dwords 0, 1, 2, 4, 5, 6.
  const __m256i p0 = _mm256_permutevar8x32_epi32(b0, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0));
  const __m256i p1 = _mm256_permutevar8x32_epi32(b1, _mm256_setr_epi32(2, 4, 5, 6, 0, 0, 0, 1));
  const __m256i p2 = _mm256_permutevar8x32_epi32(b2, _mm256_setr_epi32(5, 6, 0, 0, 0, 1, 2, 4));
  const __m256i p3 = _mm256_permutevar8x32_epi32(b3, _mm256_setr_epi32(0, 0, 0, 1, 2, 4, 5, 6));
  auto *dst = reinterpret_cast<__m256i *>(out);
  _mm256_stream_si256(dst, _mm256_blend_epi32(p0, p1, 0xC0));
  _mm256_stream_si256(dst + 1, _mm256_blend_epi32(p1, p2, 0xF0));
  _mm256_stream_si256(dst + 2, _mm256_blend_epi32(p2, p3, 0xFC));
}

// Rebuilds the kPairs pairs of blocks from pixel i and stores their bytes
// at out; a step with a doubt is rewritten by the exact path. A step
// runs in three stages, software pipelined over its pairs: the bytes R and
// B of pair t, the green of pair t - 1 and the output bytes of pair t - 2
// at once. On Zen 3 this loop is bound by the latency of each pair's chain
// of dependent instructions times the window of instructions in flight,
// not by its pipes: the stages overlap three pairs' chains. With kStream
// the stores stream (out 32-byte aligned); without, they write 4 bytes
// past the step.
template <int kPairs, bool kStream, class In>
inline void rebuild_step(const In &in, size_t i, u8 *out) {
  static_assert(!kStream || kPairs % 2 == 0);
  Doubts doubts;
  RedBlue first[kPairs];
  WithGreen second[kPairs];
  PairBytes third[kPairs];
#pragma GCC unroll 16
  for (int t = 0; t < kPairs + 2; ++t) {
    if (t < kPairs)
      first[t] = red_blue(in, i + 2 * kBlock * t, i + 2 * kBlock * t + kBlock, doubts);
    if (t >= 1 && t <= kPairs) second[t - 1] = with_green(first[t - 1], doubts);
    if (t >= 2) {
      const int k = t - 2;
      third[k] = pair_bytes(second[k]);
      u8 *o = out + 6 * kBlock * k;
      if constexpr (kStream) {
        if (k % 2 == 1)
          stream_4_blocks(third[k - 1].a, third[k - 1].b, third[k].a, third[k].b, o - 6 * kBlock);
      } else {
        store_block_over(third[k].a, o);
        store_block_over(third[k].b, o + 3 * kBlock);
      }
    }
  }
  if (__builtin_expect(doubts.any(), 0)) rebuild_exact_blocks(in, i, 2 * kBlock * kPairs, out);
}

// Steps of 128 pixels from pixel i while whole ones fit (with the 4 bytes
// an ordinary step writes past its end inside the output), then one of 64
// if it fits; returns where they stopped. Eight pairs share one test of
// the doubts; the step of 64 keeps a streamed stretch ending on a cache
// line boundary (64 pixels are three lines) a line or two closer to the
// end of a row.
template <bool kStream, class In>
size_t rebuild_steps(const In &in, size_t i, size_t n, u8 *rgb) {
  constexpr size_t kStep = 16 * kBlock, kAfter = kStream ? 0 : 2;  // 2 pixels: 6 bytes
  for (; i + kStep + kAfter <= n; i += kStep) {
    // Four calls written out, not a loop that a compiler may keep rolled
    // (the prefetch check counts the instructions).
    in.prefetch(i), in.prefetch(i + 32), in.prefetch(i + 64), in.prefetch(i + 96);
    rebuild_step<8, kStream>(in, i, rgb + 3 * i);
  }
  if (i + kStep / 2 + kAfter <= n) {
    rebuild_step<4, kStream>(in, i, rgb + 3 * i);
    i += kStep / 2;
  }
  return i;
}

// Whole blocks from pixel i up to `end`, two at a time and then one, with
// exact stores; a pair or block with a doubt goes to the exact path.
// Returns where it stopped, fewer than 8 pixels before `end`.
template <class In>
size_t rebuild_blocks(const In &in, size_t i, size_t end, u8 *rgb) {
  for (; i + 2 * kBlock <= end; i += 2 * kBlock) {
    Doubts doubts;
    const PairBytes p = pair_bytes(with_green(red_blue(in, i, i + kBlock, doubts), doubts));
    if (doubts.any()) {
      rebuild_exact_blocks(in, i, 2 * kBlock, rgb + 3 * i);
    } else {
      store_block(p.a, rgb + 3 * i);
      store_block(p.b, rgb + 3 * (i + kBlock));
    }
  }
  if (i + kBlock <= end) {
    Doubts doubts;
    const PairBytes p = pair_bytes(with_green(red_blue(in, i, i, doubts), doubts));
    if (doubts.any())
      rebuild_exact_blocks(in, i, kBlock, rgb + 3 * i);
    else
      store_block(p.a, rgb + 3 * i);
    i += kBlock;
  }
  return i;
}

// The whole run of n pixels: with kStream, whole blocks with exact stores
// up to the block that holds pixel `head`, where the output reaches a
// cache line boundary, then streamed steps from `head` (which write the
// pixels from `head` to that block's end again, with the same bytes);
// without, steps from pixel 0. Then whole blocks, and the scalar kernel
// for the last n % 8 pixels or fewer. `head` is even for the 4:2:0 kernel.
template <bool kStream, class In>
void rebuild_run(const In &in, size_t n, size_t head, u8 *rgb) {
  size_t i = 0;
  if constexpr (kStream) {
    rebuild_blocks(in, 0, (head + kBlock - 1) / kBlock * kBlock, rgb);
    i = head;
  }
  i = rebuild_steps<kStream>(in, i, n, rgb);
  i = rebuild_blocks(in, i, n, rgb);
  in.exact(i, n - i, rgb + 3 * i);
}

// The inputs of from_ycc: three planes of n floats.
struct Planes {
  const float *y, *cr, *cb;
  void load(size_t i, __m256 &l, __m256 &sr, __m256 &sb) const {
    l = _mm256_loadu_ps(y + i);
    sr = _mm256_add_ps(_mm256_loadu_ps(cr + i), l);
    sb = _mm256_add_ps(_mm256_loadu_ps(cb + i), l);
  }
  // Always inlined: GCC 12 deletes a call of a function that only
  // prefetches, as one free of side effects.
  [[gnu::always_inline]] void prefetch(size_t i) const {  // four blocks: two lines of each plane
    for (size_t k = 0; k < 4 * kBlock; k += 16) {
      prefetch_ahead(y + i + k);
      prefetch_ahead(cr + i + k);
      prefetch_ahead(cb + i + k);
    }
  }
  void exact(size_t i, size_t count, u8 *out) const {
    from_ycc_scalar(y + i, cr + i, cb + i, count, out);
  }
};

// The inputs of from_ycc420: a row of luma and the row of colour
// differences of its pairs; pixel i takes element i / 2 (i even at every
// block, step and call of exact).
struct Planes420 {
  const float *y, *cr, *cb;
  // The four samples in both lanes (a plain load), then each one twice:
  // c0 c0 c1 c1 | c2 c2 c3 c3, a shuffle within lanes.
  static __m256 twice(const float *p) {
    return _mm256_permutevar_ps(_mm256_broadcast_ps(reinterpret_cast<const __m128 *>(p)),
                                _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
  }
  void load(size_t i, __m256 &l, __m256 &sr, __m256 &sb) const {
    l = _mm256_loadu_ps(y + i);
    sr = _mm256_add_ps(twice(cr + i / 2), l);
    sb = _mm256_add_ps(twice(cb + i / 2), l);
  }
  [[gnu::always_inline]] void prefetch(
      size_t i) const {  // four blocks: two luma lines, one of each colour row
    prefetch_ahead(y + i);
    prefetch_ahead(y + i + 16);
    prefetch_ahead(cr + i / 2);
    prefetch_ahead(cb + i / 2);
  }
  void exact(size_t i, size_t count, u8 *out) const {
    from_ycc420_scalar(y + i, cr + i / 2, cb + i / 2, ColumnPairs{count / 2}, out);
  }
};

// Prefetches in the object code: at least 24 (per step: 8 lines of each plane).
void from_ycc_avx2(const float *y, const float *cr, const float *cb, size_t n, u8 *rgb) {
  const Planes in{y, cr, cb};
  if (n >= kStreamPixels)
    rebuild_run<true>(in, n, elements_to_boundary<3>(rgb), rgb);  // always reachable, below 64
  else
    rebuild_run<false>(in, n, 0, rgb);
}

// Prefetches in the object code: at least 16 (per step: 8 luma lines, 4 of each colour row).
void from_ycc420_avx2(const float *y, const float *cr, const float *cb, ColumnPairs length,
                      u8 *rgb) {
  const size_t n = 2 * static_cast<size_t>(length);
  const Planes420 in{y, cr, cb};
  const size_t head = elements_to_boundary<6>(rgb);  // in pairs
  if (n >= kStreamRowPixels && head != kNoBoundary)
    rebuild_run<true>(in, n, 2 * head, rgb);
  else
    rebuild_run<false>(in, n, 0, rgb);
}

}  // namespace

// External: the list of sets (rgb_kernel_sets.h) refers to it.
extern const KernelTable kAvx2Kernels = {
    .name = "avx2",
    .to_ycc = to_ycc_avx2,
    .to_ycc_sums = to_ycc_sums_avx2,
    .to_ycc420_rows = to_ycc420_rows_avx2,
    .from_ycc = from_ycc_avx2,
    .from_ycc420 = from_ycc420_avx2,
};

}  // namespace pixkit::detail
