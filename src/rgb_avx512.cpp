// AVX-512 F/BW/VL/DQ row kernels. Only this file is compiled for that
// instruction set; every helper here has internal linkage, so none of it can
// be picked up by baseline code.
//
// Each kernel works on blocks of 16 pixels. The last, partial block runs
// through the same code with masked loads and stores, so nothing outside
// the caller's buffers is touched. The luma takes the integer route of
// rgb_luma_sum.h, the differences are the model's float differences, and
// the green division uses the float estimate of rgb_division.h with the
// exact double division for the lanes near a rounding boundary. Kernels run
// under round-to-nearest (the public guard sets it); the only other
// rounding used is an explicit round-down where noted.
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
#include "rgb_kernels.h"
#include "rgb_luma_sum.h"
#include "rgb_model.h"
#include "rgb_stream.h"
#include "rgb_x86_shared.h"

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

// The first `count` of 16 pixels; the missing ones read as zero.
[[gnu::always_inline]] inline __m512i load_partial(const u8 *rgb, size_t count) {
  return _mm512_maskz_loadu_epi8(low_bits64(3 * count), rgb);
}

// 16 pixels from their 48 bytes. Each 128-bit lane gets four pixels (12
// bytes); pshufb then gives R | G << 16 per pixel for pmaddwd, and R and B.
// S = 299 R + 587 G + 114 B exactly, then the FMA route of rgb_luma_sum.h:
// fma(s, kLumaHigh, s * kLumaLow) with s = float(S), exact.
template <bool kGreen>
[[gnu::always_inline]] inline Pixels pixels(__m512i raw) {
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

// Channel (exact in float) minus the rounded luma, in float.
[[gnu::always_inline]] inline __m512 difference(__m512i channel, __m512 y) {
  return _mm512_sub_ps(_mm512_cvtepi32_ps(channel), y);
}

// Stores 16 floats, with a streaming store when kStream.
template <bool kStream>
[[gnu::always_inline]] inline void store16(float *p, __m512 v) {
  if constexpr (kStream)
    _mm512_stream_ps(p, v);
  else
    _mm512_storeu_ps(p, v);
}

// The vectors of this file for the shared walk of rgb_x86_shared.h.
struct Avx512Ops {
  static constexpr size_t kBlock = 16;
  // Off: each block streams one whole line to each plane. On Zen 5 the L1
  // chunks left rgb2ycrcb as it was (time / streaming floor, medians of 8
  // runs side by side: 1.00 either way at 1080p, 0.99 at 4K) and slowed
  // rgb2ycrcb_wm (1.05 against 1.00 at 1080p, 1.05 against 1.01 at 4K).
  static constexpr bool kChunkedStream = false;
  using Int = __m512i;
  static Int zero() { return _mm512_setzero_si512(); }
  static Int add(Int a, Int b) { return _mm512_add_epi32(a, b); }
  static std::uint64_t total(Int v) {
    alignas(64) std::uint32_t lanes[16];
    _mm512_store_si512(lanes, v);
    std::uint64_t sum = 0;
    for (std::uint32_t lane : lanes) sum += lane;
    return sum;
  }
  template <bool kSums, bool kStream, class Lanes>
  static void ycc_blocks(const u8 *rgb, size_t blocks, float *y, float *cr, float *cb, Lanes &lanes,
                         ChannelSums *sums) {
    for (size_t i = 0; i < blocks;
         ++i, rgb += 3 * kBlock, y += kBlock, cr += kBlock, cb += kBlock) {
      prefetch_ahead(rgb);
      const Pixels v = pixels<kSums>(load48(rgb));
      const __m512 dr = difference(v.r, v.y), db = difference(v.b, v.y);
      store16<kStream>(y, v.y);
      store16<kStream>(cr, dr);
      store16<kStream>(cb, db);
      if constexpr (kSums) lanes.add(v, sums);
    }
  }
  // Fewer than 16 pixels, by masked loads and stores; the lanes past the
  // end are loaded as zero and add nothing to the sums.
  template <bool kSums, class Lanes>
  static void ycc_part(const u8 *rgb, size_t count, float *y, float *cr, float *cb, Lanes &lanes,
                       ChannelSums *sums) {
    const Pixels v = pixels<kSums>(load_partial(rgb, count));
    const __mmask16 m = low_bits16(count);
    _mm512_mask_storeu_ps(y, m, v.y);
    _mm512_mask_storeu_ps(cr, m, difference(v.r, v.y));
    _mm512_mask_storeu_ps(cb, m, difference(v.b, v.y));
    if constexpr (kSums) lanes.add(v, sums);
  }
  static void stream_line(float *dst, const float *src) {
    _mm512_stream_ps(dst, _mm512_load_ps(src));
  }
};

// Prefetches in the object code: at least 1 (one per block).
void to_ycc_avx512(const u8 *rgb, size_t n, float *y, float *cr, float *cb) {
  to_ycc_run<Avx512Ops, false>(rgb, n, y, cr, cb, nullptr);
}

// Prefetches in the object code: at least 1 (one per block).
void to_ycc_sums_avx512(const u8 *rgb, size_t n, float *y, float *cr, float *cb,
                        ChannelSums *sums) {
  to_ycc_run<Avx512Ops, true>(rgb, n, y, cr, cb, sums);
}

void to_y_avx512(const u8 *rgb, size_t n, float *y) {
  auto partial = [&](size_t i, size_t count) {
    _mm512_mask_storeu_ps(y + i, low_bits16(count),
                          pixels<false>(load_partial(rgb + 3 * i, count)).y);
  };
  const size_t head = elements_to_boundary<sizeof(float)>(y);
  const bool stream = n >= kStreamRowPixels && head != kNoBoundary;
  size_t i = 0;
  if (stream) {
    if (head) partial(0, head);
    i = head;
  }
  for (; i + 16 <= n; i += 16) {
    prefetch_ahead(rgb + 3 * i);
    const __m512 l = pixels<false>(load48(rgb + 3 * i)).y;
    if (stream)
      _mm512_stream_ps(y + i, l);
    else
      _mm512_storeu_ps(y + i, l);
  }
  if (i < n) partial(i, n - i);
}

// Top row of a 4:2:0 pair: Y of every pixel, Cr and Cb of the even ones.
void to_ycc420_avx512(const u8 *rgb, ColumnPairs length, float *y, float *cr, float *cb) {
  const size_t pairs = static_cast<size_t>(length);
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 0, 0, 0, 0, 0, 0, 0, 0);
  // Up to 8 pairs from pair j; the rows of `s` streamed in a full block.
  auto block = [&](size_t j, size_t count, Stream420 s) {
    prefetch_ahead(rgb + 6 * j);
    const Pixels v =
        pixels<false>(count == 8 ? load48(rgb + 6 * j) : load_partial(rgb + 6 * j, 2 * count));
    const __m256 le = _mm512_castps512_ps256(_mm512_permutexvar_ps(even, v.y));
    const __m256 re = _mm512_castps512_ps256(_mm512_permutexvar_ps(even, _mm512_cvtepi32_ps(v.r)));
    const __m256 be = _mm512_castps512_ps256(_mm512_permutexvar_ps(even, _mm512_cvtepi32_ps(v.b)));
    const __m256 dr = _mm256_sub_ps(re, le), db = _mm256_sub_ps(be, le);
    if (count < 8) {
      const __mmask8 m = static_cast<__mmask8>((1u << count) - 1);
      _mm512_mask_storeu_ps(y + 2 * j, low_bits16(2 * count), v.y);
      _mm256_mask_storeu_ps(cr + j, m, dr);
      _mm256_mask_storeu_ps(cb + j, m, db);
      return;
    }
    if (s.luma)
      _mm512_stream_ps(y + 2 * j, v.y);
    else
      _mm512_storeu_ps(y + 2 * j, v.y);
    if (s.chroma) {
      _mm256_stream_ps(cr + j, dr);
      _mm256_stream_ps(cb + j, db);
    } else {
      _mm256_storeu_ps(cr + j, dr);
      _mm256_storeu_ps(cb + j, db);
    }
  };
  // A block's colour differences are 32 bytes of each row.
  const Stream420 s = stream420<32>(pairs, y, cr, cb);
  if (s.head) block(0, s.head, s);
  size_t j = s.head;
  for (; j + 8 <= pairs; j += 8) block(j, 8, s);
  if (j < pairs) block(j, pairs - j, s);
}

// A 4:2:0 block row for the shared walk of rgb_x86_shared.h.
struct Avx512Rows {
  // What gained on Zen 5 (rgb_stream.h).
  static constexpr size_t kStreamLumaFrom = kStreamLumaRowPixels;
  static constexpr size_t kStreamChromaFrom = kStreamRowPixels;
  // Steps of 32 columns: two blocks of the top row, their luma stored as
  // they come (a line each), then two of the bottom row, then the colour
  // differences of the top row's 16 even pixels (a line of each). On Zen 5
  // they are not latency-bound: the next step's top row issued before this
  // one's bottom row, the two rows interleaved, and two steps per
  // iteration with their work interleaved ran -6% to +9% of these steps
  // in cache and on 1080p and 4K frames, warm and cold (medians of 9
  // interleaved repetitions, noise about 3%), none faster on all of them.
  template <bool kLuma, bool kChroma>
  static void steps(const u8 *top, const u8 *bottom, size_t steps, float *y_top, float *y_bottom,
                    float *cr, float *cb) {
    constexpr size_t kColumns = 2 * kRowStepPairs;
    // Lanes 0, 2, .., 14 of a, then of b.
    const __m512i evens =
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    for (size_t i = 0; i < steps; ++i, top += 3 * kColumns, bottom += 3 * kColumns,
                y_top += kColumns, y_bottom += kColumns, cr += kRowStepPairs, cb += kRowStepPairs) {
      prefetch_ahead(top);
      const Pixels a = pixels<false>(load48(top));
      store16<kLuma>(y_top, a.y);
      prefetch_ahead(top + 48);
      const Pixels b = pixels<false>(load48(top + 48));
      store16<kLuma>(y_top + 16, b.y);
      const __m512 le = _mm512_permutex2var_ps(a.y, evens, b.y);
      const __m512 dr =
          _mm512_sub_ps(_mm512_cvtepi32_ps(_mm512_permutex2var_epi32(a.r, evens, b.r)), le);
      const __m512 db =
          _mm512_sub_ps(_mm512_cvtepi32_ps(_mm512_permutex2var_epi32(a.b, evens, b.b)), le);
      prefetch_ahead(bottom);
      store16<kLuma>(y_bottom, pixels<false>(load48(bottom)).y);
      prefetch_ahead(bottom + 48);
      store16<kLuma>(y_bottom + 16, pixels<false>(load48(bottom + 48)).y);
      store16<kChroma>(cr, dr);
      store16<kChroma>(cb, db);
    }
  }
  static void top_row(const u8 *rgb, ColumnPairs pairs, float *y, float *cr, float *cb) {
    to_ycc420_avx512(rgb, pairs, y, cr, cb);
  }
  static void luma(const u8 *rgb, size_t n, float *y) { to_y_avx512(rgb, n, y); }
};

// Prefetches in the object code: at least 4 (two per row of a row-pair step).
void to_ycc420_rows_avx512(const u8 *top, const u8 *bottom, ColumnPairs pairs, float *y_top,
                           float *y_bottom, float *cr, float *cb) {
  ycc420_rows_run<Avx512Rows>(top, bottom, pairs, y_top, y_bottom, cr, cb);
}

// ---- Reverse: floats to bytes ----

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

// R and B by the clamp; G by the float estimate of rgb_division.h, taken as
// the byte where it lies far enough from a rounding boundary.
[[gnu::always_inline]] inline Bytes16 estimate16(__m512 y, __m512 cr, __m512 cb) {
  Bytes16 v;
  v.y = y;
  v.r = clamp_float_sum(_mm512_add_ps(cr, y));
  v.b = clamp_float_sum(_mm512_add_ps(cb, y));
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

// Rebuilds 16 pixels: their 48 bytes in the low part of the result.
[[gnu::always_inline]] inline __m512i rebuild16(__m512 y, __m512 cr, __m512 cb) {
  Bytes16 v = estimate16(y, cr, cb);
  if (__builtin_expect(v.slow != 0, 0)) v.g = green16_exact(v.y, v.r, v.b);
  return pack16(v);
}

// Rebuilds four blocks of 16 pixels (one test decides for all of them
// whether any green needs the exact division) and stores their 192 bytes as
// three full vectors; streaming stores need `out` 64-byte aligned. Each
// vector takes its dwords from the lanes of two blocks, by one two-source
// permute: dword k of block x is lane dword k + k / 3 of its lane bytes, and
// block x + 1 is source index 16 and up.
[[gnu::always_inline]] inline void store64(u8 *out, Bytes16 (&v)[4], bool stream) {
  if (__builtin_expect((v[0].slow | v[1].slow | v[2].slow | v[3].slow) != 0, 0))
    for (Bytes16 &k : v)
      if (k.slow) k.g = green16_exact(k.y, k.r, k.b);
  const __m512i a = lane_bytes16(v[0]), b = lane_bytes16(v[1]), c = lane_bytes16(v[2]),
                d = lane_bytes16(v[3]);
  // Block a dwords 0..11 and b 0..3; b 4..11 and c 0..7; c 8..11 and d 0..11.
  const __m512i ab = _mm512_permutex2var_epi32(
      a, _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20), b);
  const __m512i bc = _mm512_permutex2var_epi32(
      b, _mm512_setr_epi32(5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25), c);
  const __m512i cd = _mm512_permutex2var_epi32(
      c, _mm512_setr_epi32(10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28, 29, 30), d);
  if (stream) {
    _mm512_stream_si512(reinterpret_cast<__m512i *>(out), ab);
    _mm512_stream_si512(reinterpret_cast<__m512i *>(out + 64), bc);
    _mm512_stream_si512(reinterpret_cast<__m512i *>(out + 128), cd);
  } else {
    _mm512_storeu_si512(out, ab);
    _mm512_storeu_si512(out + 64, bc);
    _mm512_storeu_si512(out + 128, cd);
  }
}

// Prefetches in the object code: at least 12 (per step: 4 lines of each plane).
void from_ycc_avx512(const float *y, const float *cr, const float *cb, size_t n, u8 *rgb) {
  auto block = [&](size_t i) {
    prefetch_ahead(y + i);
    prefetch_ahead(cr + i);
    prefetch_ahead(cb + i);
    return estimate16(_mm512_loadu_ps(y + i), _mm512_loadu_ps(cr + i), _mm512_loadu_ps(cb + i));
  };
  auto partial = [&](size_t i, size_t count) {
    const __mmask16 m = low_bits16(count);
    _mm512_mask_storeu_epi8(
        rgb + 3 * i, low_bits64(3 * count),
        rebuild16(_mm512_maskz_loadu_ps(m, y + i), _mm512_maskz_loadu_ps(m, cr + i),
                  _mm512_maskz_loadu_ps(m, cb + i)));
  };
  size_t i = 0;
  const bool stream = n >= kStreamPixels;
  if (stream) {
    const size_t head = elements_to_boundary<3>(rgb);  // below 64, and n is far larger
    for (; i < head; i += 16) partial(i, head - i < 16 ? head - i : 16);
    i = head;
  }
  for (; i + 64 <= n; i += 64) {
    Bytes16 v[4] = {block(i), block(i + 16), block(i + 32), block(i + 48)};
    store64(rgb + 3 * i, v, stream);
  }
  for (; i < n; i += 16) partial(i, n - i < 16 ? n - i : 16);
}

// Prefetches in the object code: at least 8 (per step: 4 luma lines, 2 of each chroma row).
void from_ycc420_avx512(const float *y, const float *cr, const float *cb, ColumnPairs length,
                        u8 *rgb) {
  const size_t pairs = static_cast<size_t>(length);
  const __m512i twice = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
  const __m512i twice_high =
      _mm512_setr_epi32(8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15);
  // Pixels 2j .. 2j + 31: a line of each chroma row, two of the luma.
  auto blocks2 = [&](size_t j, Bytes16 &a, Bytes16 &b) {
    prefetch_ahead<kPrefetch420Bytes>(y + 2 * j);
    prefetch_ahead<kPrefetch420Bytes>(y + 2 * j + 16);
    prefetch_ahead<kPrefetch420Bytes>(cr + j);
    prefetch_ahead<kPrefetch420Bytes>(cb + j);
    const __m512 vcr = _mm512_loadu_ps(cr + j), vcb = _mm512_loadu_ps(cb + j);
    a = estimate16(_mm512_loadu_ps(y + 2 * j), _mm512_permutexvar_ps(twice, vcr),
                   _mm512_permutexvar_ps(twice, vcb));
    b = estimate16(_mm512_loadu_ps(y + 2 * j + 16), _mm512_permutexvar_ps(twice_high, vcr),
                   _mm512_permutexvar_ps(twice_high, vcb));
  };
  auto partial = [&](size_t j, size_t count) {  // up to 8 pairs, masked
    const __mmask8 m = static_cast<__mmask8>((1u << count) - 1);
    const __m512 vy = _mm512_maskz_loadu_ps(low_bits16(2 * count), y + 2 * j);
    const __m512 vcr =
        _mm512_permutexvar_ps(twice, _mm512_castps256_ps512(_mm256_maskz_loadu_ps(m, cr + j)));
    const __m512 vcb =
        _mm512_permutexvar_ps(twice, _mm512_castps256_ps512(_mm256_maskz_loadu_ps(m, cb + j)));
    _mm512_mask_storeu_epi8(rgb + 6 * j, low_bits64(6 * count), rebuild16(vy, vcr, vcb));
  };
  // Streaming needs the output 64-byte aligned after whole pairs (6 bytes
  // each), which an even address allows.
  const size_t head = elements_to_boundary<6>(rgb);
  const bool stream = 2 * pairs >= kStreamRowPixels && head != kNoBoundary;
  size_t j = 0;
  if (stream) {
    for (; j < head; j += 8) partial(j, head - j < 8 ? head - j : 8);
    j = head;
  }
  for (; j + 32 <= pairs; j += 32) {
    Bytes16 v[4];
    blocks2(j, v[0], v[1]);
    blocks2(j + 16, v[2], v[3]);
    store64(rgb + 6 * j, v, stream);
  }
  for (; j < pairs; j += 8) partial(j, pairs - j < 8 ? pairs - j : 8);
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
