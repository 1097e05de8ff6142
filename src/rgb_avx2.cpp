// AVX2 with FMA row kernels. Only this file is compiled for that instruction
// set; every helper here has internal linkage so none of it can be picked up
// by baseline code.
//
// Each kernel works on blocks of 8 pixels (24 bytes, 8 floats per plane)
// and leaves the pixels before a streamed stretch's cache line boundary and
// the last n % 8 to the scalar kernel, so no load or store ever touches a
// byte outside the caller's buffers. The luma takes the integer route of
// rgb_luma_sum.h and the bytes of the reconstruction the proven shorter
// routes below; both are checked against the model on every colour, so the
// bits match the scalar kernels everywhere.
#include <immintrin.h>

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

template <bool kGreen>
inline Pixels pixels(const u8 *p) {
  prefetch_ahead(p);
  return pixels_of<kGreen>(load_block(p));
}

// Channel minus luma, in float (the channel is exact in float).
inline __m256 difference(__m256i c, __m256 y) { return _mm256_sub_ps(_mm256_cvtepi32_ps(c), y); }

template <bool kStream>
inline void store8(float *p, __m256 v) {
  if constexpr (kStream)
    _mm256_stream_ps(p, v);
  else
    _mm256_storeu_ps(p, v);
}

// The vectors of this file for the shared walk of rgb_x86_shared.h.
struct Avx2Ops {
  static constexpr size_t kBlock = 8;
  // For the CPUs that bind this set, AVX2 without AVX-512: on Zen 3 the L1
  // chunks took rgb2ycrcb from 1.26-1.44x to 0.73-0.97x of the streaming
  // floor at 1080p. Zen 5, which binds the AVX-512 set, runs this set's
  // chunks a little slower (time / fastest floor, medians of 14 passes:
  // rgb2ycrcb 1.11 against 1.03 at 1080p and 0.98 against 0.90 at 4K,
  // rgb2ycrcb_wm 1.18 against 1.12 and 1.02 against 1.01).
  static constexpr bool kChunkedStream = true;
  using Int = __m256i;
  static Int zero() { return _mm256_setzero_si256(); }
  static Int add(Int a, Int b) { return _mm256_add_epi32(a, b); }
  static std::uint64_t total(Int v) {
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), v);
    std::uint64_t sum = 0;
    for (std::uint32_t lane : lanes) sum += lane;
    return sum;
  }
  template <bool kSums, bool kStream, class Lanes>
  static void ycc_blocks(const u8 *rgb, size_t blocks, float *y, float *cr, float *cb, Lanes &lanes,
                         ChannelSums *sums) {
    for (size_t i = 0; i < blocks;
         ++i, rgb += 3 * kBlock, y += kBlock, cr += kBlock, cb += kBlock) {
      const Pixels v = pixels<kSums>(rgb);
      store8<kStream>(y, v.y);
      store8<kStream>(cr, difference(v.r, v.y));
      store8<kStream>(cb, difference(v.b, v.y));
      if constexpr (kSums) lanes.add(v, sums);
    }
  }
  // Heads and tails go to the scalar kernel.
  template <bool kSums, class Lanes>
  static void ycc_part(const u8 *rgb, size_t count, float *y, float *cr, float *cb, Lanes &,
                       ChannelSums *sums) {
    if constexpr (kSums)
      to_ycc_sums_scalar(rgb, count, y, cr, cb, sums);
    else
      to_ycc_scalar(rgb, count, y, cr, cb);
  }
  static void stream_line(float *dst, const float *src) {
    _mm256_stream_ps(dst, _mm256_load_ps(src));
    _mm256_stream_ps(dst + 8, _mm256_load_ps(src + 8));
  }
};

// Prefetches in the object code: at least 1 (one per block).
void to_ycc_avx2(const u8 *rgb, size_t n, float *y, float *cr, float *cb) {
  to_ycc_run<Avx2Ops, false>(rgb, n, y, cr, cb, nullptr);
}

// Prefetches in the object code: at least 1 (one per block).
void to_ycc_sums_avx2(const u8 *rgb, size_t n, float *y, float *cr, float *cb, ChannelSums *sums) {
  to_ycc_run<Avx2Ops, true>(rgb, n, y, cr, cb, sums);
}

template <bool kStream>
void y_blocks(const u8 *rgb, size_t blocks, float *y) {
  for (size_t i = 0; i < blocks; ++i, rgb += 3 * kBlock, y += kBlock)
    store8<kStream>(y, pixels<false>(rgb).y);
}

void to_y_avx2(const u8 *rgb, size_t n, float *y) {
  const size_t head = elements_to_boundary<sizeof(float)>(y);
  if (n >= kStreamRowPixels && head != kNoBoundary) {
    to_y_scalar(rgb, head, y);
    rgb += 3 * head, y += head, n -= head;
    y_blocks<true>(rgb, n / kBlock, y);
  } else {
    y_blocks<false>(rgb, n / kBlock, y);
  }
  const size_t done = n / kBlock * kBlock;
  to_y_scalar(rgb + 3 * done, n % kBlock, y + done);
}

// Cr and Cb of the even pixels of a block: Cr0 Cr2 Cr4 Cr6 | Cb0 Cb2 Cb4 Cb6.
inline __m256 even_differences(const Pixels &v) {
  // R0 R2 B0 B2 | R4 R6 B4 B6 beside Y0 Y2 Y0 Y2 | Y4 Y6 Y4 Y6.
  const __m256 rb = _mm256_cvtepi32_ps(_mm256_castps_si256(_mm256_shuffle_ps(
      _mm256_castsi256_ps(v.r), _mm256_castsi256_ps(v.b), _MM_SHUFFLE(2, 0, 2, 0))));
  const __m256 le = _mm256_permute_ps(v.y, _MM_SHUFFLE(2, 0, 2, 0));
  // Cr0 Cr2 Cb0 Cb2 | Cr4 Cr6 Cb4 Cb6, regrouped.
  const __m256d d = _mm256_castps_pd(_mm256_sub_ps(rb, le));
  return _mm256_castpd_ps(_mm256_permute4x64_pd(d, _MM_SHUFFLE(3, 1, 2, 0)));
}

// Top row of a 4:2:0 pair: Y of every pixel, Cr and Cb of the even ones;
// the luma streamed with kLuma, the colour differences with kChroma.
template <bool kLuma, bool kChroma>
void ycc420_blocks(const u8 *rgb, size_t blocks, float *y, float *cr, float *cb) {
  constexpr size_t kPairs = kBlock / 2;
  for (size_t i = 0; i < blocks; ++i, rgb += 3 * kBlock, y += kBlock, cr += kPairs, cb += kPairs) {
    const Pixels v = pixels<false>(rgb);
    store8<kLuma>(y, v.y);
    const __m256 grouped = even_differences(v);
    if constexpr (kChroma) {
      _mm_stream_ps(cr, _mm256_castps256_ps128(grouped));
      _mm_stream_ps(cb, _mm256_extractf128_ps(grouped, 1));
    } else {
      _mm_storeu_ps(cr, _mm256_castps256_ps128(grouped));
      _mm_storeu_ps(cb, _mm256_extractf128_ps(grouped, 1));
    }
  }
}

void to_ycc420_avx2(const u8 *rgb, ColumnPairs length, float *y, float *cr, float *cb) {
  size_t pairs = static_cast<size_t>(length);
  constexpr size_t kPairs = kBlock / 2;
  // A block's colour differences are 16 bytes of each row.
  const Stream420 s = stream420<16>(pairs, y, cr, cb);
  to_ycc420_scalar(rgb, ColumnPairs{s.head}, y, cr, cb);
  rgb += 6 * s.head, y += 2 * s.head, cr += s.head, cb += s.head, pairs -= s.head;
  const size_t blocks = pairs / kPairs;
  if (s.luma && s.chroma)
    ycc420_blocks<true, true>(rgb, blocks, y, cr, cb);
  else if (s.luma)
    ycc420_blocks<true, false>(rgb, blocks, y, cr, cb);
  else if (s.chroma)
    ycc420_blocks<false, true>(rgb, blocks, y, cr, cb);
  else
    ycc420_blocks<false, false>(rgb, blocks, y, cr, cb);
  const size_t done = blocks * kPairs;
  to_ycc420_scalar(rgb + 6 * done, ColumnPairs{pairs % kPairs}, y + 2 * done, cr + done, cb + done);
}

// A 4:2:0 block row for the shared walk of rgb_x86_shared.h.
struct Avx2Rows {
  // The luma streams from rows of kStreamRowPixels, below the AVX-512
  // set's threshold (rgb_stream.h): a program converting a stream of
  // 1920 x 1080 frames finds none of them in cache, and streaming this
  // set's luma took such frames (the benchmark's cold mode, Zen 5, medians
  // of 9 interleaved repetitions) from 4243 to 5643 Mpixel/s, while one
  // frame converted again and again went from 8556 to 8780. Zen 3 gained
  // from streaming the luma alone at 1080p too. The colour rows keep
  // ordinary stores: on Zen 3, an AVX2-only CPU that binds this set,
  // streaming them cost 15-45% even in whole lines.
  static constexpr size_t kStreamLumaFrom = kStreamRowPixels;
  static constexpr size_t kStreamChromaFrom = ~size_t{0};
  // Steps of 32 columns: four blocks of the top row, their luma stored as
  // they come (two lines), then four of the bottom row (two lines), then
  // the colour differences of the top row's even pixels (a line of each).
  // Taking the even pixels of two blocks by one shuffle of each ran 8-10%
  // faster on Zen 5 than block by block in cache (3-10% at 1920 x 1080).
  // One prefetch per two blocks of each row (48 bytes: every line still
  // gets one) ran 2-3% faster than one per block. Loading each block by
  // one 32-byte load from 4 bytes before it, which saves the lane insert
  // of load_block, ran 23% slower in cache there, likely because half of
  // those loads cross a cache line. Neither the in-cache speed (about 0.5
  // cycles per pixel, near what the shuffle and FP pipes allow) nor the
  // frames (bound by memory) are latency-bound on Zen 5: the top row of
  // the next step issued before the bottom row of this one ran 12-30%
  // slower (its colour differences spill from the 16 registers), and the
  // two rows of a step interleaved block pair by block pair gained 3-6% in
  // cache and nothing beyond noise on frames.
  template <bool kLuma, bool kChroma>
  static void steps(const u8 *top, const u8 *bottom, size_t steps, float *y_top, float *y_bottom,
                    float *cr, float *cb) {
    constexpr size_t kColumns = 2 * kRowStepPairs, kBlocks = kColumns / kBlock;
    static_assert(kBlocks == 4);
    // R0 R2 B0 B2 | R4 R6 B4 B6 of a block, as 32-bit lanes.
    const __m256i even_rb = int_lanes(0, 6, 2, 8, 4, 10, 6, 12);
    for (size_t i = 0; i < steps; ++i, top += 3 * kColumns, bottom += 3 * kColumns,
                y_top += kColumns, y_bottom += kColumns, cr += kRowStepPairs, cb += kRowStepPairs) {
      __m256 dr[kBlocks / 2], db[kBlocks / 2];
      // Two blocks a, b at a time: their even pixels' lanes by one shuffle
      // of each, in the order 0 2 8 10 | 4 6 12 14, put right by a permute.
      for (size_t k = 0; k < kBlocks; k += 2) {
        const u8 *p = top + 3 * kBlock * k;
        prefetch_ahead(p);
        const __m256i pa = load_block(p), pb = load_block(p + 3 * kBlock);
        const __m256 ya = pixels_of<false>(pa).y, yb = pixels_of<false>(pb).y;
        store8<kLuma>(y_top + kBlock * k, ya);
        store8<kLuma>(y_top + kBlock * (k + 1), yb);
        const __m256 rba = _mm256_castsi256_ps(_mm256_shuffle_epi8(pa, even_rb));
        const __m256 rbb = _mm256_castsi256_ps(_mm256_shuffle_epi8(pb, even_rb));
        const __m256 le = _mm256_shuffle_ps(ya, yb, _MM_SHUFFLE(2, 0, 2, 0));
        const auto evens = [&](__m256 c) {
          const __m256 d = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_castps_si256(c)), le);
          return _mm256_castpd_ps(
              _mm256_permute4x64_pd(_mm256_castps_pd(d), _MM_SHUFFLE(3, 1, 2, 0)));
        };
        dr[k / 2] = evens(_mm256_shuffle_ps(rba, rbb, _MM_SHUFFLE(1, 0, 1, 0)));
        db[k / 2] = evens(_mm256_shuffle_ps(rba, rbb, _MM_SHUFFLE(3, 2, 3, 2)));
      }
      for (size_t k = 0; k < kBlocks; ++k) {
        const u8 *p = bottom + 3 * kBlock * k;
        if (k % 2 == 0) prefetch_ahead(p);
        store8<kLuma>(y_bottom + kBlock * k, pixels_of<false>(load_block(p)).y);
      }
      store8<kChroma>(cr, dr[0]);
      store8<kChroma>(cr + kBlock, dr[1]);
      store8<kChroma>(cb, db[0]);
      store8<kChroma>(cb + kBlock, db[1]);
    }
  }
  static void top_row(const u8 *rgb, ColumnPairs pairs, float *y, float *cr, float *cb) {
    to_ycc420_avx2(rgb, pairs, y, cr, cb);
  }
  static void luma(const u8 *rgb, size_t n, float *y) { to_y_avx2(rgb, n, y); }
};

// Prefetches in the object code: at least 4 (two per row of a row-pair step).
void to_ycc420_rows_avx2(const u8 *top, const u8 *bottom, ColumnPairs pairs, float *y_top,
                         float *y_bottom, float *cr, float *cb) {
  ycc420_rows_run<Avx2Rows>(top, bottom, pairs, y_top, y_bottom, cr, cb);
}

// ---------------------------------------------------------------------------
// Reverse: floats to bytes.

// The byte clamp of a float channel sum s (its widening to double changes
// no value): floor(s + 0.5) limited to 0..255, with NaN giving 255.
//
// For s in [0, 255] that is trunc(fl(s + h)) with h = 0.5 - 2^-25, the
// float below 0.5. (Adding 0.5 itself fails once: 0.49999997f + 0.5f
// rounds to 1.) For s = k + 0.5 the exact sum k + 1 - 2^-25 rounds up to
// k + 1: its ulp is at least 2^-23 for k >= 1, and for k = 0 it is a tie
// that goes to the even 1.0. An s in [0.5, k + 0.5) is a multiple of
// u = ulp(s) >= 2^-24, so s + h <= k + 1 - u - 2^-25, more than half an
// ulp of the sum (u or 2u) below k + 1: it rounds below k + 1. An s below
// 0.5 gives a sum of at most 1 - 2^-24, which is exact. Rounding is
// monotonic, so trunc(fl(s + h)) = k on all of [k - 0.5, k + 0.5).
// Outside: above 255 the sum is at least 255.5 and is limited to it; below
// 0 it is below 0.5 and truncates to 0 or less, as do -inf and huge values,
// and the lower limit makes that 0. The truncation stays in float: the
// bytes are used as floats by the green estimate and the packing.
//
// The lower limit is an integer max on the float's bits (int_max0): a
// float's bits read as a signed integer are negative exactly when its sign
// bit is set, so max(bits, 0) keeps every float >= +0 and turns every one
// with the sign bit (-0, -inf, any negative value) into +0; for floats of
// one sign the integer order of the bits is the order of the values. Only
// NaN needs the float min, which the upper limit does first: after it no
// lane is NaN. The integer max runs on the vector integer units, which
// have room to spare here, instead of the floating-point adder ports that
// carry the sums, the roundings and the limits (on Zen 5 the reverse
// kernels ran 11-16% faster with the integer limits, the integer test of
// the green estimate and the packing order below).
// tests/rgb_byte_clamp_test.cpp checks the clamp around every rounding
// boundary and on every class of special value.
inline __m256 int_max0(__m256 v) {
  return _mm256_castsi256_ps(_mm256_max_epi32(_mm256_castps_si256(v), _mm256_setzero_si256()));
}

inline __m256 clamp_float_sum(__m256 s) {
  // min_ps returns its second operand when either is NaN: a NaN sum
  // becomes 255.5, byte 255.
  const __m256 t =
      _mm256_min_ps(_mm256_add_ps(s, _mm256_set1_ps(0x1.fffffep-2f)), _mm256_set1_ps(255.5f));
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

// Stores the 24 bytes of 8 pixels.
inline void store_block(__m256i bytes, u8 *out) {
  const __m256i packed =
      _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(packed));
  _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 16), _mm256_extracti128_si256(packed, 1));
}

// Stores the 96 bytes of four blocks as three vectors: each block's six
// dwords are moved to where they fall in the output and the vectors are
// put together by blends. Streaming needs `out` 32-byte aligned.
template <bool kStream>
inline void store_4_blocks(const __m256i bytes[4], u8 *out) {
  // Block dwords 0..5 are lane dwords 0, 1, 2, 4, 5, 6.
  const __m256i p0 =
      _mm256_permutevar8x32_epi32(bytes[0], _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0));
  const __m256i p1 =
      _mm256_permutevar8x32_epi32(bytes[1], _mm256_setr_epi32(2, 4, 5, 6, 0, 0, 0, 1));
  const __m256i p2 =
      _mm256_permutevar8x32_epi32(bytes[2], _mm256_setr_epi32(5, 6, 0, 0, 0, 1, 2, 4));
  const __m256i p3 =
      _mm256_permutevar8x32_epi32(bytes[3], _mm256_setr_epi32(0, 0, 0, 1, 2, 4, 5, 6));
  const __m256i v[3] = {_mm256_blend_epi32(p0, p1, 0xC0), _mm256_blend_epi32(p1, p2, 0xF0),
                        _mm256_blend_epi32(p2, p3, 0xFC)};
  for (int k = 0; k < 3; ++k) {
    auto *dst = reinterpret_cast<__m256i *>(out + 32 * k);
    if constexpr (kStream)
      _mm256_stream_si256(dst, v[k]);
    else
      _mm256_storeu_si256(dst, v[k]);
  }
}

// The bytes of one block of 8 pixels from its luma and channel sums Cr + Y
// and Cb + Y; `off` keeps the largest distance of a green estimate from its
// byte, which says whether any lane needs the exact division (then the
// bytes returned are not all right).
inline __m256i rebuild_fast(__m256 l, __m256 sr, __m256 sb, __m256i &off) {
  const __m256 r = clamp_float_sum(sr), b = clamp_float_sum(sb);
  const GreenEstimate g = green_estimate(l, r, b);
  off = _mm256_max_epi32(off, g.off);
  return pixel_bytes(r, g.n, b);
}

// The same with the exact division for every lane that needs it.
inline __m256i rebuild_exact(__m256 l, __m256 sr, __m256 sb) {
  const __m256 r = clamp_float_sum(sr), b = clamp_float_sum(sb);
  GreenEstimate g = green_estimate(l, r, b);
  const __m256i slow = _mm256_cmpgt_epi32(g.off, fast_limit());
  if (!_mm256_testz_si256(slow, slow)) g.n = green8_exact(l, r, b);
  return pixel_bytes(r, g.n, b);
}

// Stores the bytes of kBlocks blocks (one, or a multiple of four) of 8
// pixels.
template <int kBlocks, bool kStream>
inline void store_step(const __m256i bytes[kBlocks], u8 *out) {
  static_assert(kBlocks == 1 || kBlocks % 4 == 0);
  if constexpr (kBlocks == 1)
    store_block(bytes[0], out);
  else
    for (int k = 0; k < kBlocks; k += 4) store_4_blocks<kStream>(bytes + k, out + 3 * kBlock * k);
}

// Rebuilds and stores the kBlocks blocks from pixel i with every green
// exact; out of line, as a step needs it rarely (a lane in about 2000 for
// arbitrary floats, never for the values of a round trip).
template <int kBlocks, bool kStream, class Load>
[[gnu::noinline]] void rebuild_step_exact(size_t i, const Load &load, u8 *out) {
  __m256i bytes[kBlocks];
  for (int k = 0; k < kBlocks; ++k) {
    __m256 l, sr, sb;
    load(i + kBlock * k, l, sr, sb);
    bytes[k] = rebuild_exact(l, sr, sb);
  }
  store_step<kBlocks, kStream>(bytes, out);
}

// Rebuilds and stores the kBlocks blocks from pixel i. Each block is
// finished before the next is loaded, so only its bytes stay live; a step
// with any slow lane is done again from its inputs by rebuild_step_exact.
template <int kBlocks, bool kStream, class Load>
inline void rebuild_step(size_t i, const Load &load, u8 *out) {
  __m256i bytes[kBlocks];
  __m256i off = _mm256_setzero_si256();
  for (int k = 0; k < kBlocks; ++k) {
    __m256 l, sr, sb;
    load(i + kBlock * k, l, sr, sb);
    bytes[k] = rebuild_fast(l, sr, sb, off);
  }
  const __m256i slow = _mm256_cmpgt_epi32(off, fast_limit());
  if (__builtin_expect(_mm256_testz_si256(slow, slow), 1))
    store_step<kBlocks, kStream>(bytes, out);
  else
    rebuild_step_exact<kBlocks, kStream>(i, load, out);
}

// The shared walk of both reverse kernels, over `pixels` pixels; load(i, l,
// sr, sb) gives the luma and channel sums of the block at pixel i, and
// prefetch(i) reads ahead the inputs of the four blocks at pixel i. Eight
// blocks per step, then four, from pixel `from` (with kStream, the caller
// has written the pixels before the output's first cache line boundary).
// Eight blocks share one fast-lane test and its loop overhead: on Zen 5
// these kernels run at about three vector instructions per cycle whatever
// units they use, and the longer step ran 3-4% faster than steps of four
// (in cache, medians of 21 interleaved rounds). Returns the pixel where it
// stopped, fewer than 8 before the end.
template <bool kStream, class Load, class Prefetch>
size_t rebuild_steps(size_t from, size_t pixels, u8 *rgb, const Load &load,
                     const Prefetch &prefetch) {
  constexpr size_t kStep = 8 * kBlock;
  size_t i = from;
  for (; i + kStep <= pixels; i += kStep) {
    prefetch(i);
    prefetch(i + kStep / 2);
    rebuild_step<8, kStream>(i, load, rgb + 3 * i);
  }
  if (i + kStep / 2 <= pixels) {
    prefetch(i);
    rebuild_step<4, kStream>(i, load, rgb + 3 * i);
    i += kStep / 2;
  }
  for (; i + kBlock <= pixels; i += kBlock) rebuild_step<1, false>(i, load, rgb + 3 * i);
  return i;
}

// Prefetches in the object code: at least 12 (per step: 4 lines of each plane).
void from_ycc_avx2(const float *y, const float *cr, const float *cb, size_t n, u8 *rgb) {
  const auto load = [&](size_t i, __m256 &l, __m256 &sr, __m256 &sb) {
    l = _mm256_loadu_ps(y + i);
    sr = _mm256_add_ps(_mm256_loadu_ps(cr + i), l);
    sb = _mm256_add_ps(_mm256_loadu_ps(cb + i), l);
  };
  const auto prefetch = [&](size_t i) {  // four blocks: two lines of each plane
    for (size_t k = 0; k < 4 * kBlock; k += 16) {
      prefetch_ahead(y + i + k);
      prefetch_ahead(cr + i + k);
      prefetch_ahead(cb + i + k);
    }
  };
  size_t done;
  if (n >= kStreamPixels) {
    const size_t head = elements_to_boundary<3>(rgb);  // always reachable, below 64
    from_ycc_scalar(y, cr, cb, head, rgb);
    done = rebuild_steps<true>(head, n, rgb, load, prefetch);
  } else {
    done = rebuild_steps<false>(0, n, rgb, load, prefetch);
  }
  from_ycc_scalar(y + done, cr + done, cb + done, n - done, rgb + 3 * done);
}

// Prefetches in the object code: at least 8 (per step: 4 luma lines, 2 of each chroma row).
void from_ycc420_avx2(const float *y, const float *cr, const float *cb, ColumnPairs length,
                      u8 *rgb) {
  const size_t pairs = static_cast<size_t>(length);
  // The four samples in both lanes (a plain load), then each one twice:
  // c0 c0 c1 c1 | c2 c2 c3 c3, a shuffle within lanes.
  const __m256i twice = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  const auto load_twice = [twice](const float *p) {
    return _mm256_permutevar_ps(_mm256_broadcast_ps(reinterpret_cast<const __m128 *>(p)), twice);
  };
  const auto load = [&](size_t i, __m256 &l, __m256 &sr, __m256 &sb) {
    l = _mm256_loadu_ps(y + i);
    sr = _mm256_add_ps(load_twice(cr + i / 2), l);
    sb = _mm256_add_ps(load_twice(cb + i / 2), l);
  };
  // Four blocks: two luma lines, one of each chroma row. Always inlined:
  // GCC 12 kept it out of line, judged its call free of side effects and
  // deleted the call, prefetches and all.
  const auto prefetch = [&](size_t i) __attribute__((always_inline)) {
    prefetch_ahead(y + i);
    prefetch_ahead(y + i + 16);
    prefetch_ahead(cr + i / 2);
    prefetch_ahead(cb + i / 2);
  };
  const size_t n = 2 * pairs;
  const size_t head = elements_to_boundary<6>(rgb);  // in pairs
  size_t done;
  if (n >= kStreamRowPixels && head != kNoBoundary) {
    from_ycc420_scalar(y, cr, cb, ColumnPairs{head}, rgb);
    done = rebuild_steps<true>(2 * head, n, rgb, load, prefetch);
  } else {
    done = rebuild_steps<false>(0, n, rgb, load, prefetch);
  }
  from_ycc420_scalar(y + done, cr + done / 2, cb + done / 2, ColumnPairs{(n - done) / 2},
                     rgb + 3 * done);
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
