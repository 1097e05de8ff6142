// AVX-512 F/BW/VL/DQ row kernels. Only this file is compiled for them, and
// its helpers have internal linkage, so baseline code never picks one up.
//
// Blocks of 16 pixels; heads and tails are masked blocks, so nothing
// outside the caller's buffers is touched. The luma takes the integer route
// of rgb_luma_sum.h, the reconstruction the integer limits of
// rgb_integer_limits.h with the steps in doubt rewritten by the float
// estimate and exact division of rgb_division.h. Kernels run under
// round-to-nearest (the public guard); the only other rounding is an
// explicit round-down in that exact path.
// GCC 12 warns about the deliberately undefined pass-through operand inside
// its own AVX-512 intrinsics (a false positive at the header's lines).
// clang has no -Wmaybe-uninitialized and would warn about the pragma.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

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

// The lowest n bits set, for n up to 64.
__mmask64 low_bits64(size_t n) {
  return n >= 64 ? ~__mmask64{0} : static_cast<__mmask64>((std::uint64_t{1} << n) - 1);
}
__mmask16 low_bits16(size_t n) {
  return n >= 16 ? __mmask16(0xFFFF) : static_cast<__mmask16>((1u << n) - 1);
}

// ---- Forward: bytes to R, G, B lanes, luma ----

// Shuffle mask placing, in every 128-bit lane, the bytes at offsets a..d
// into the low byte of the four 32-bit lanes, zero above.
[[gnu::always_inline]] inline __m512i int_lanes(char a, char b, char c, char d) {
  const char z = -128;  // pshufb: a set top bit gives a zero byte
  return _mm512_broadcast_i32x4(_mm_setr_epi8(a, z, z, z, b, z, z, z, c, z, z, z, d, z, z, z));
}

// The channels of 16 pixels (32-bit lanes, in pixel order) and their luma.
struct Pixels {
  __m512i r, g, b;  // g only where the sums need it
  __m512 y;
};

// The 48 bytes of 16 interleaved pixels in bytes 0..47. A whole block is
// read by a 32-byte and a 16-byte load: a 64-byte load masked to 48 bytes
// runs at half the speed on Zen 5 (its masked part lies in the next line).
[[gnu::always_inline]] inline __m512i load48(const u8 *rgb) {
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rgb));
  return _mm512_inserti32x4(_mm512_castsi256_si512(lo),
                            _mm_loadu_si128(reinterpret_cast<const __m128i *>(rgb + 32)), 2);
}

// 16 pixels from their 48 bytes. Each 128-bit lane gets four pixels (12
// bytes); pshufb then gives R | G << 16 per pixel for pmaddwd, and R and B.
// S = 299 R + 587 G + 114 B exactly, then the FMA route of rgb_luma_sum.h:
// fma(s, kLumaHigh, s * kLumaLow) with s = float(S), exact.
template <bool kGreen>
[[gnu::always_inline]] inline Pixels pixels_of(__m512i raw) {
  const __m512i px = _mm512_permutexvar_epi32(
      _mm512_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0), raw);
  const char z = -128;
  const __m512i rg = _mm512_shuffle_epi8(
      px, _mm512_broadcast_i32x4(_mm_setr_epi8(0, z, 1, z, 3, z, 4, z, 6, z, 7, z, 9, z, 10, z)));
  Pixels v;
  v.r = _mm512_shuffle_epi8(px, int_lanes(0, 3, 6, 9));
  v.b = _mm512_shuffle_epi8(px, int_lanes(2, 5, 8, 11));
  if constexpr (kGreen) v.g = _mm512_srli_epi32(rg, 16);
  const __m512i sum = _mm512_add_epi32(
      _mm512_madd_epi16(rg, _mm512_set1_epi32(static_cast<int>(kLumaSumR | kLumaSumG << 16))),
      _mm512_madd_epi16(v.b, _mm512_set1_epi32(static_cast<int>(kLumaSumB))));
  const __m512 s = _mm512_cvtepi32_ps(sum);
  v.y = _mm512_fmadd_ps(s, _mm512_set1_ps(kLumaHigh), _mm512_mul_ps(s, _mm512_set1_ps(kLumaLow)));
  return v;
}

// The blocks of this file for the walks of rgb_walk_forward.h.
struct Avx512Ops {
  static constexpr size_t kBlock = 16;
  static constexpr bool kStreams = true, kMaskedParts = true;
  // Each block streams a whole line to each plane: L1 chunks slowed
  // rgb2ycrcb_wm by about 5% on Zen 5 (bench/README.md).
  static constexpr bool kChunkedStream = false;
  static constexpr size_t kChromaStore = 32;
  // What gained on Zen 5 (rgb_stream.h).
  static constexpr size_t kStreamLumaFrom = kStreamLumaRowPixels;
  static constexpr size_t kStreamChromaFrom = kStreamRowPixels;

  template <bool kGreen>
  [[gnu::always_inline]] static Pixels pixels(const u8 *rgb) {
    prefetch_ahead(rgb);
    return pixels_of<kGreen>(load48(rgb));
  }
  // The first `count` of 16 pixels; the missing ones read as zero.
  template <bool kGreen>
  [[gnu::always_inline]] static Pixels pixels_part(const u8 *rgb, size_t count) {
    return pixels_of<kGreen>(_mm512_maskz_loadu_epi8(low_bits64(3 * count), rgb));
  }
  // Channel (exact in float) minus the rounded luma, in float.
  [[gnu::always_inline]] static __m512 difference(__m512i channel, __m512 y) {
    return _mm512_sub_ps(_mm512_cvtepi32_ps(channel), y);
  }
  template <bool kStream>
  [[gnu::always_inline]] static void store(float *p, __m512 v) {
    kStream ? _mm512_stream_ps(p, v) : _mm512_storeu_ps(p, v);
  }
  // Cr and Cb of the even pixels, in lanes 0..7.
  struct Evens {
    __m256 dr, db;
  };
  template <bool kStream>
  [[gnu::always_inline]] static void store_evens(float *cr, float *cb, Evens e) {
    kStream ? _mm256_stream_ps(cr, e.dr) : _mm256_storeu_ps(cr, e.dr);
    kStream ? _mm256_stream_ps(cb, e.db) : _mm256_storeu_ps(cb, e.db);
  }
  static void store_part(float *p, __m512 v, size_t count) {
    _mm512_mask_storeu_ps(p, low_bits16(count), v);
  }
  static void store_evens_part(float *cr, float *cb, Evens e, size_t pairs) {
    const __mmask8 m = static_cast<__mmask8>((1u << pairs) - 1);
    _mm256_mask_storeu_ps(cr, m, e.dr);
    _mm256_mask_storeu_ps(cb, m, e.db);
  }
  static void stream_line(float *dst, const float *src) {
    _mm512_stream_ps(dst, _mm512_load_ps(src));
  }
  [[gnu::always_inline]] static Evens even_differences(const Pixels &v) {
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256 le = _mm512_castps512_ps256(_mm512_permutexvar_ps(even, v.y));
    const __m256 re = _mm512_castps512_ps256(_mm512_permutexvar_ps(even, _mm512_cvtepi32_ps(v.r)));
    const __m256 be = _mm512_castps512_ps256(_mm512_permutexvar_ps(even, _mm512_cvtepi32_ps(v.b)));
    return {_mm256_sub_ps(re, le), _mm256_sub_ps(be, le)};
  }
  // 32-bit lanes, each gaining at most 255 per block or part.
  using Lane = __m512i;
  static constexpr size_t kSumRun = size_t{1} << 14;
  static Lane accumulate(Lane s, __m512i c) { return _mm512_add_epi32(s, c); }
  static std::uint64_t total(Lane v) { return sum_of_lanes(v); }

  // The row-pair steps are not latency-bound on Zen 5: no reordering tried
  // was faster on every size (bench/README.md).
  struct PairEvens {
    __m512 dr, db;
  };
  template <bool kLuma>
  [[gnu::always_inline]] static PairEvens top_pair(const u8 *p, float *y) {
    // Lanes 0, 2, .., 14 of a, then of b.
    const __m512i evens =
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const Pixels a = pixels<false>(p);
    store<kLuma>(y, a.y);
    const Pixels b = pixels<false>(p + 48);
    store<kLuma>(y + 16, b.y);
    const __m512 le = _mm512_permutex2var_ps(a.y, evens, b.y);
    return {_mm512_sub_ps(_mm512_cvtepi32_ps(_mm512_permutex2var_epi32(a.r, evens, b.r)), le),
            _mm512_sub_ps(_mm512_cvtepi32_ps(_mm512_permutex2var_epi32(a.b, evens, b.b)), le)};
  }
  template <bool kLuma>
  [[gnu::always_inline]] static void bottom_pair(const u8 *p, float *y) {
    store<kLuma>(y, pixels<false>(p).y);
    store<kLuma>(y + 16, pixels<false>(p + 48).y);
  }
};

// Prefetches in the object code: at least 1 (one per block).
void to_ycc_avx512(const u8 *rgb, size_t n, float *y, float *cr, float *cb) {
  to_ycc_walk<Avx512Ops>(rgb, n, y, cr, cb);
}

// Prefetches in the object code: at least 1 (one per block).
void to_ycc_sums_avx512(const u8 *rgb, size_t n, float *y, float *cr, float *cb,
                        ChannelSums *sums) {
  to_ycc_sums_walk<Avx512Ops>(rgb, n, y, cr, cb, sums);
}

// Prefetches in the object code: at least 4 (two per row of a row-pair step).
void to_ycc420_rows_avx512(const u8 *top, const u8 *bottom, ColumnPairs pairs, float *y_top,
                           float *y_bottom, float *cr, float *cb) {
  to_ycc420_rows_walk<Avx512Ops>(top, bottom, pairs, y_top, y_bottom, cr, cb);
}

// ---- Reverse: floats to bytes, on the integer limits of rgb_integer_limits.h ----
//
// As in the AVX2 set: blocks of 16 pixels go in pairs, the 16-bit R and B
// of two blocks pack to one vector of bytes and their greens to one vector
// of 16-bit words, and two byte shuffles give each block's bytes, 12 in
// each 128-bit lane. A step keeps the least 16-bit R and B and the least
// low half of the greens' fixed-point values, and a step in which either
// says a lane may be wrong is done again by the exact path
// (rebuild_exact_part).

// What a step has seen that may make its fast bytes wrong.
struct Doubts {
  __m512i red_blue = _mm512_set1_epi16(INT16_MAX);  // -32768: a NaN, infinite or huge sum
  __m512i green = _mm512_set1_epi16(-1);            // the low words count: below the margin
  // Tested once per step, on the two halves as AVX2 vectors.
  [[gnu::always_inline]] bool any() const {
    const auto halves_min = [](__m512i v, bool is_signed) {
      const __m256i lo = _mm512_castsi512_si256(v), hi = _mm512_extracti64x4_epi64(v, 1);
      return is_signed ? _mm256_min_epi16(lo, hi) : _mm256_min_epu16(lo, hi);
    };
    const __m256i rb = halves_min(red_blue, true), g = halves_min(green, false);
    const __m256i out_of_range = _mm256_cmpeq_epi16(rb, _mm256_set1_epi16(INT16_MIN));
    const __m256i margin = _mm256_set1_epi16(static_cast<short>(kGreenMargin - 1));
    const __m256i near = _mm256_cmpeq_epi16(_mm256_min_epu16(g, margin), g);
    return !_mm256_testz_si256(out_of_range, out_of_range) ||
           !_mm256_testz_si256(near, _mm256_set1_epi32(0xFFFF));
  }
};

// floor(s + 0.5) of each channel sum as a 32-bit integer (INT_MIN for NaN,
// infinities and |s| >= 2^31).
[[gnu::always_inline]] inline __m512i half_up(__m512 s) {
  return _mm512_cvttps_epi32(_mm512_add_ps(s, _mm512_set1_ps(kHalfBelow)));
}

// The luma and the two channel sums of a block.
struct Sums {
  __m512 l, sr, sb;
};

// The first stage of a pair of blocks a and b: the bytes R and B of both,
// limited to 0..255 (per lane R of a's four pixels, B of a's, R of b's, B
// of b's), and the luma terms of their greens.
struct RedBlue {
  __m512i bytes;
  __m512 luma_a, luma_b;  // Y * kGreenY + kGreenOffset
};

[[gnu::always_inline]] inline RedBlue red_blue(const Sums &a, const Sums &b, Doubts &doubts) {
  const __m512i words_a = _mm512_packs_epi32(half_up(a.sr), half_up(a.sb));
  const __m512i words_b = _mm512_packs_epi32(half_up(b.sr), half_up(b.sb));
  doubts.red_blue = _mm512_min_epi16(doubts.red_blue, _mm512_min_epi16(words_a, words_b));
  const __m512 gy = _mm512_set1_ps(kGreenY), off = _mm512_set1_ps(kGreenOffset);
  return {_mm512_packus_epi16(words_a, words_b), _mm512_fmadd_ps(a.l, gy, off),
          _mm512_fmadd_ps(b.l, gy, off)};
}

// The fixed-point green of the block whose R bytes start at byte `from` of
// each lane: K = 299 R + 114 B by pmaddwd on the (R, B) pairs, then x.
[[gnu::always_inline]] inline __m512i green_fixed(__m512i bytes, char from, __m512 luma) {
  const char z = -128, r = from, b = static_cast<char>(from + 4);
  const __m512i pairs = _mm512_shuffle_epi8(
      bytes, _mm512_broadcast_i32x4(_mm_setr_epi8(r, z, b, z, r + 1, z, b + 1, z, r + 2, z, b + 2,
                                                  z, r + 3, z, b + 3, z)));
  const __m512i k = _mm512_madd_epi16(pairs, _mm512_set1_epi32(static_cast<int>(kRedBlueWeights)));
  return _mm512_cvttps_epi32(
      _mm512_fnmadd_ps(_mm512_cvtepi32_ps(k), _mm512_set1_ps(kGreenK), luma));
}

// The second stage: the greens of both blocks, G in the high byte of each
// 16-bit word (per lane a's four pixels, then b's).
struct WithGreen {
  __m512i bytes, green;
};

[[gnu::always_inline]] inline WithGreen with_green(const RedBlue &p, Doubts &doubts) {
  const __m512i va = green_fixed(p.bytes, 0, p.luma_a), vb = green_fixed(p.bytes, 8, p.luma_b);
  doubts.green = _mm512_min_epu16(doubts.green, _mm512_min_epu16(va, vb));
  return {p.bytes, _mm512_packus_epi32(_mm512_srai_epi32(va, 8), _mm512_srai_epi32(vb, 8))};
}

// The third stage: each block's bytes, 12 in each 128-bit lane (dwords 0..2
// of the lane). Interleaving the R and B bytes with the green words puts
// pixel j's R at byte 2j, B at byte 8 + 2j and G at byte 4j + 3 of a lane.
struct PairBytes {
  __m512i a, b;
};

[[gnu::always_inline]] inline PairBytes pair_bytes(const WithGreen &p) {
  const char z = -128;
  const __m512i gather =
      _mm512_broadcast_i32x4(_mm_setr_epi8(0, 3, 8, 2, 7, 10, 4, 11, 12, 6, 15, 14, z, z, z, z));
  return {_mm512_shuffle_epi8(_mm512_unpacklo_epi8(p.bytes, p.green), gather),
          _mm512_shuffle_epi8(_mm512_unpackhi_epi8(p.bytes, p.green), gather)};
}

template <bool kStream>
[[gnu::always_inline]] inline void store_line(u8 *out, __m512i v) {
  if constexpr (kStream)
    _mm512_stream_si512(reinterpret_cast<__m512i *>(out), v);
  else
    _mm512_storeu_si512(out, v);
}

// The 192 bytes of four blocks as three full vectors. Each vector takes its
// dwords from the lanes of two blocks, by one two-source permute: dword k
// of block x is lane dword k + k / 3 of its lane bytes, and block x + 1 is
// source index 16 and up. Streaming stores need `out` 64-byte aligned.
template <bool kStream>
[[gnu::always_inline]] inline void store_4_blocks(__m512i a, __m512i b, __m512i c, __m512i d,
                                                  u8 *out) {
  // Block a dwords 0..11 and b 0..3; b 4..11 and c 0..7; c 8..11 and d 0..11.
  const __m512i ab = _mm512_permutex2var_epi32(
      a, _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20), b);
  const __m512i bc = _mm512_permutex2var_epi32(
      b, _mm512_setr_epi32(5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25), c);
  const __m512i cd = _mm512_permutex2var_epi32(
      c, _mm512_setr_epi32(10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28, 29, 30), d);
  store_line<kStream>(out, ab);
  store_line<kStream>(out + 64, bc);
  store_line<kStream>(out + 128, cd);
}

// The first `bytes` of the 96 bytes of a pair (masked stores).
[[gnu::always_inline]] inline void store_pair_part(const PairBytes &p, size_t bytes, u8 *out) {
  const __m512i ab = _mm512_permutex2var_epi32(
      p.a, _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20), p.b);
  const __m512i rest = _mm512_permutexvar_epi32(
      _mm512_setr_epi32(5, 6, 8, 9, 10, 12, 13, 14, 0, 0, 0, 0, 0, 0, 0, 0), p.b);
  _mm512_mask_storeu_epi8(out, low_bits64(bytes), ab);
  if (bytes > 64) _mm512_mask_storeu_epi8(out + 64, low_bits64(bytes - 64), rest);
}

// The exact path of a step or part in doubt, lane by lane in vectors: the
// byte clamp by float limits (NaN to 255) and the green by the float
// estimate of rgb_division.h with the exact double division for the lanes
// near a rounding boundary. The scalar kernel would give the same bytes,
// but on arbitrary floats it spends about 100 cycles a pixel on
// mispredicted branches, so a step with one NaN in it would cost as much
// as 80 steps.
//
// byte_clamp of a float channel sum s, as a float: limit to 0..255 with
// NaN giving 255 (minps returns its second operand for a NaN), then
// floor(s + 0.5). The half is added rounding down, which gives exactly
// floor(s + 0.5) for every float s in 0..255, just as the double addition
// of the scalar clamp does; the truncation to an integer stays in float.
//
// The lower limit is an integer max on the float's bits, as in the AVX2
// file (int_max0 there): every float with the sign bit set becomes +0, and
// the float min before it has already turned NaN into 255.
[[gnu::always_inline]] inline __m512 int_max0(__m512 v) {
  return _mm512_castsi512_ps(_mm512_max_epi32(_mm512_castps_si512(v), _mm512_setzero_si512()));
}

[[gnu::always_inline]] inline __m512 clamp_float_sum(__m512 s) {
  const __m512 limited = int_max0(_mm512_min_ps(s, _mm512_set1_ps(255.0f)));
  return _mm512_roundscale_ps(
      _mm512_add_round_ps(limited, _mm512_set1_ps(0.5f), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC),
      _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

// The exact green byte of 8 lanes: ((Y - wr R) - wb B) / wg in double,
// then byte_clamp (the quotient limited to 0..255 first, NaN to 255, which
// gives the same byte), as floats.
__m256 green8_exact(__m256 y, __m256 r, __m256 b) {
  const __m512d t =
      _mm512_sub_pd(_mm512_sub_pd(_mm512_cvtps_pd(y),
                                  _mm512_mul_pd(_mm512_set1_pd(kWeightR), _mm512_cvtps_pd(r))),
                    _mm512_mul_pd(_mm512_set1_pd(kWeightB), _mm512_cvtps_pd(b)));
  const __m512d q = _mm512_div_pd(t, _mm512_set1_pd(kWeightG));
  const __m512d limited =
      _mm512_min_pd(_mm512_max_pd(_mm512_setzero_pd(), q), _mm512_set1_pd(255.0));
  return _mm256_cvtepi32_ps(_mm512_cvttpd_epi32(_mm512_add_pd(limited, _mm512_set1_pd(0.5))));
}

// The bytes of 16 pixels, as floats, before the green's exact fallback.
struct Bytes16 {
  __m512 y, r, g, b;
  __mmask16 slow;  // lanes whose green needs the exact division
};

// R and B by the clamp of the sums; G by the float estimate of
// rgb_division.h, taken as the byte where it lies far enough from a
// rounding boundary.
[[gnu::always_inline]] inline Bytes16 estimate16(__m512 y, __m512 sr, __m512 sb) {
  Bytes16 v;
  v.y = y;
  v.r = clamp_float_sum(sr);
  v.b = clamp_float_sum(sb);
  const __m512 q =
      _mm512_fnmadd_ps(v.b, _mm512_set1_ps(kBlueToGreen),
                       _mm512_fnmadd_ps(v.r, _mm512_set1_ps(kRedToGreen),
                                        _mm512_mul_ps(y, _mm512_set1_ps(kGreenScale))));
  const __m512 limited = int_max0(_mm512_min_ps(q, _mm512_set1_ps(255.0f)));
  v.g = _mm512_roundscale_ps(limited, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  // |limited - g| as bits, a float >= 0 and never NaN: the integer compare
  // with the limit's bits is the float compare, on the integer units.
  const __m512i off = _mm512_and_si512(_mm512_castps_si512(_mm512_sub_ps(limited, v.g)),
                                       _mm512_set1_epi32(0x7fffffff));
  v.slow = _mm512_cmpgt_epi32_mask(
      off, _mm512_set1_epi32(static_cast<int>(std::bit_cast<std::uint32_t>(kGreenFastLimit))));
  return v;
}

// The exact green bytes of 16 lanes; out of line, as it is rarely needed.
[[gnu::noinline]] __m512 green16_exact(__m512 y, __m512 r, __m512 b) {
  const __m256 lo =
      green8_exact(_mm512_castps512_ps256(y), _mm512_castps512_ps256(r), _mm512_castps512_ps256(b));
  const __m256 hi = green8_exact(_mm512_extractf32x8_ps(y, 1), _mm512_extractf32x8_ps(r, 1),
                                 _mm512_extractf32x8_ps(b, 1));
  return _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
}

// The bytes of 16 pixels, 12 in each 128-bit lane (dwords 0..2 of the
// lane, zero above): R + 256 G + 65536 B per pixel, exact in float
// (integers below 2^24), converted once; then the three low bytes of each
// pixel put together.
[[gnu::always_inline]] inline __m512i lane_bytes16(const Bytes16 &v) {
  // The green last: R and B are ready before it.
  const __m512 pxf = _mm512_fmadd_ps(v.g, _mm512_set1_ps(256.0f),
                                     _mm512_fmadd_ps(v.b, _mm512_set1_ps(65536.0f), v.r));
  return _mm512_shuffle_epi8(_mm512_cvttps_epi32(pxf),
                             _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12,
                                                                  13, 14, -1, -1, -1, -1)));
}

// The 48 bytes of 16 pixels in the low part of the result.
[[gnu::always_inline]] inline __m512i pack16(const Bytes16 &v) {
  return _mm512_permutexvar_epi32(
      _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15), lane_bytes16(v));
}

// Rebuilds 16 pixels from their luma and channel sums: their 48 bytes in
// the low part of the result.
[[gnu::always_inline]] inline __m512i rebuild16(__m512 y, __m512 sr, __m512 sb) {
  Bytes16 v = estimate16(y, sr, sb);
  if (__builtin_expect(v.slow != 0, 0)) v.g = green16_exact(v.y, v.r, v.b);
  return pack16(v);
}

// Rewrites `count` pixels from pixel i by the exact path, with masked
// stores; out of line, as only steps and parts in doubt need it.
template <class In>
[[gnu::noinline]] void rebuild_exact_part(const In &in, size_t i, size_t count, u8 *out) {
  for (size_t k = 0; k < count; k += 32) {
    const size_t c = count - k < 32 ? count - k : 32, ca = c < 16 ? c : 16;
    Sums a, b;
    in.load_part(i + k, c, a, b);
    _mm512_mask_storeu_epi8(out + 3 * k, low_bits64(3 * ca), rebuild16(a.l, a.sr, a.sb));
    if (c > 16)
      _mm512_mask_storeu_epi8(out + 3 * (k + 16), low_bits64(3 * (c - 16)),
                              rebuild16(b.l, b.sr, b.sb));
  }
}

// Rebuilds the kPairs pairs of blocks from pixel i and stores their bytes
// at out; a step with a doubt is rewritten by the exact path. Three
// stages, software pipelined over the pairs as in the AVX2 set: the bytes
// R and B of pair t, the green of pair t - 1 and the output bytes of pair
// t - 2 at once; every two pairs make four blocks, three full vectors.
template <int kPairs, bool kStream, class In>
[[gnu::always_inline]] inline void rebuild_step(const In &in, size_t i, u8 *out) {
  static_assert(kPairs % 2 == 0);
  Doubts doubts;
  RedBlue first[kPairs];
  WithGreen second[kPairs];
  PairBytes third[kPairs];
#pragma GCC unroll 16
  for (int t = 0; t < kPairs + 2; ++t) {
    if (t < kPairs) {
      Sums a, b;
      in.load_pair(i + 32 * t, a, b);
      first[t] = red_blue(a, b, doubts);
    }
    if (t >= 1 && t <= kPairs) second[t - 1] = with_green(first[t - 1], doubts);
    if (t >= 2) {
      const int k = t - 2;
      third[k] = pair_bytes(second[k]);
      if (k % 2 == 1)
        store_4_blocks<kStream>(third[k - 1].a, third[k - 1].b, third[k].a, third[k].b,
                                out + 96 * (k - 1));
    }
  }
  if (__builtin_expect(doubts.any(), 0)) rebuild_exact_part(in, i, 32 * kPairs, out);
}

// Up to 32 pixels from pixel i by masked loads and stores; with a doubt,
// by the exact path.
template <class In>
[[gnu::always_inline]] inline void rebuild_part(const In &in, size_t i, size_t count, u8 *out) {
  Doubts doubts;
  Sums a, b;
  in.load_part(i, count, a, b);
  const PairBytes p = pair_bytes(with_green(red_blue(a, b, doubts), doubts));
  if (doubts.any())
    rebuild_exact_part(in, i, count, out);
  else
    store_pair_part(p, 3 * count, out);
}

// The whole run of n pixels: with kStream, masked parts up to pixel `head`,
// where the output reaches a cache line boundary; then steps of 128 pixels,
// one of 64 if it fits, and masked parts for the rest. `head` is even for
// the 4:2:0 kernel, and so is every part but the last.
template <bool kStream, class In>
void rebuild_run(const In &in, size_t n, size_t head, u8 *rgb) {
  size_t i = 0;
  for (; i < head; i += 32) rebuild_part(in, i, head - i < 32 ? head - i : 32, rgb + 3 * i);
  i = head;
  for (; i + 128 <= n; i += 128) {
    in.prefetch(i), in.prefetch(i + 32), in.prefetch(i + 64), in.prefetch(i + 96);
    rebuild_step<4, kStream>(in, i, rgb + 3 * i);
  }
  if (i + 64 <= n) {
    in.prefetch(i), in.prefetch(i + 32);
    rebuild_step<2, kStream>(in, i, rgb + 3 * i);
    i += 64;
  }
  for (; i < n; i += 32) rebuild_part(in, i, n - i < 32 ? n - i : 32, rgb + 3 * i);
}

// The inputs of from_ycc: three planes of n floats.
struct Planes {
  const float *y, *cr, *cb;
  [[gnu::always_inline]] static Sums sums(__m512 l, __m512 c, __m512 d) {
    return {l, _mm512_add_ps(c, l), _mm512_add_ps(d, l)};
  }
  [[gnu::always_inline]] void load_pair(size_t i, Sums &a, Sums &b) const {
    a = sums(_mm512_loadu_ps(y + i), _mm512_loadu_ps(cr + i), _mm512_loadu_ps(cb + i));
    b = sums(_mm512_loadu_ps(y + i + 16), _mm512_loadu_ps(cr + i + 16),
             _mm512_loadu_ps(cb + i + 16));
  }
  [[gnu::always_inline]] void load_part(size_t i, size_t count, Sums &a, Sums &b) const {
    const __mmask16 ma = low_bits16(count), mb = low_bits16(count > 16 ? count - 16 : 0);
    a = sums(_mm512_maskz_loadu_ps(ma, y + i), _mm512_maskz_loadu_ps(ma, cr + i),
             _mm512_maskz_loadu_ps(ma, cb + i));
    b = sums(_mm512_maskz_loadu_ps(mb, y + i + 16), _mm512_maskz_loadu_ps(mb, cr + i + 16),
             _mm512_maskz_loadu_ps(mb, cb + i + 16));
  }
  // Always inlined: GCC 12 deletes a call of a function that only
  // prefetches, as one free of side effects.
  [[gnu::always_inline]] void prefetch(size_t i) const {  // 32 pixels: two lines of each plane
    for (size_t k = 0; k < 32; k += 16) {
      prefetch_ahead(y + i + k);
      prefetch_ahead(cr + i + k);
      prefetch_ahead(cb + i + k);
    }
  }
};

// The inputs of from_ycc420: a row of luma and the row of colour
// differences of its pairs; pixel i takes element i / 2 (i and every
// count even).
struct Planes420 {
  const float *y, *cr, *cb;
  [[gnu::always_inline]] static void twice(__m512 l0, __m512 l1, __m512 c, __m512 d, Sums &a,
                                           Sums &b) {
    const __m512i low = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
    const __m512i high =
        _mm512_setr_epi32(8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15);
    a = {l0, _mm512_add_ps(_mm512_permutexvar_ps(low, c), l0),
         _mm512_add_ps(_mm512_permutexvar_ps(low, d), l0)};
    b = {l1, _mm512_add_ps(_mm512_permutexvar_ps(high, c), l1),
         _mm512_add_ps(_mm512_permutexvar_ps(high, d), l1)};
  }
  [[gnu::always_inline]] void load_pair(size_t i, Sums &a, Sums &b) const {
    twice(_mm512_loadu_ps(y + i), _mm512_loadu_ps(y + i + 16), _mm512_loadu_ps(cr + i / 2),
          _mm512_loadu_ps(cb + i / 2), a, b);
  }
  [[gnu::always_inline]] void load_part(size_t i, size_t count, Sums &a, Sums &b) const {
    const __mmask16 ma = low_bits16(count), mb = low_bits16(count > 16 ? count - 16 : 0);
    const __mmask16 mc = low_bits16(count / 2);
    twice(_mm512_maskz_loadu_ps(ma, y + i), _mm512_maskz_loadu_ps(mb, y + i + 16),
          _mm512_maskz_loadu_ps(mc, cr + i / 2), _mm512_maskz_loadu_ps(mc, cb + i / 2), a, b);
  }
  [[gnu::always_inline]] void prefetch(
      size_t i) const {  // 32 pixels: two luma lines, one of each colour row
    prefetch_ahead<kPrefetch420Bytes>(y + i);
    prefetch_ahead<kPrefetch420Bytes>(y + i + 16);
    prefetch_ahead<kPrefetch420Bytes>(cr + i / 2);
    prefetch_ahead<kPrefetch420Bytes>(cb + i / 2);
  }
};

// Prefetches in the object code: at least 24 (per step: 8 lines of each plane).
void from_ycc_avx512(const float *y, const float *cr, const float *cb, size_t n, u8 *rgb) {
  const Planes in{y, cr, cb};
  if (n >= kStreamPixels)
    rebuild_run<true>(in, n, elements_to_boundary<3>(rgb), rgb);  // below 64, n far larger
  else
    rebuild_run<false>(in, n, 0, rgb);
}

// Prefetches in the object code: at least 16 (per step: 8 luma lines, 4 of each colour row).
void from_ycc420_avx512(const float *y, const float *cr, const float *cb, ColumnPairs length,
                        u8 *rgb) {
  const size_t n = 2 * static_cast<size_t>(length);
  const Planes420 in{y, cr, cb};
  // Streaming needs the output 64-byte aligned after whole pairs (6 bytes
  // each), which an even address allows.
  const size_t head = elements_to_boundary<6>(rgb);
  if (n >= kStreamRowPixels && head != kNoBoundary)
    rebuild_run<true>(in, n, 2 * head, rgb);
  else
    rebuild_run<false>(in, n, 0, rgb);
}

}  // namespace

// External: the list of sets (rgb_kernel_sets.h) refers to it.
extern const KernelTable kAvx512Kernels = {
    .name = "avx512",
    .to_ycc = to_ycc_avx512,
    .to_ycc_sums = to_ycc_sums_avx512,
    .to_ycc420_rows = to_ycc420_rows_avx512,
    .from_ycc = from_ycc_avx512,
    .from_ycc420 = from_ycc420_avx512,
};

}  // namespace pixkit::detail
