// AVX-512 F/BW/VL/DQ row kernels. Only this file is compiled for that
// instruction set; every helper here has internal linkage, so none of it can
// be picked up by baseline code.
//
// Each kernel works on blocks of 16 pixels. The last, partial block runs
// through the same code with masked loads and stores, so nothing outside
// the caller's buffers is touched. Arithmetic follows rgb_model.h exactly:
// luma products and sums in double in the model's order, one rounding to
// float, float differences; the green division uses the float estimate of
// rgb_division.h with the exact double division for the lanes near a
// rounding boundary. Kernels run under round-to-nearest (the public guard
// sets it); the only other rounding used is an explicit round-down where
// noted.
// GCC 12 warns about the deliberately undefined pass-through operand inside
// its own AVX-512 intrinsics (a false positive at the header's lines).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "rgb_division.h"
#include "rgb_kernels.h"
#include "rgb_model.h"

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

// 16 pixels, spread so that each 128-bit lane holds four of them (12
// bytes) followed by the bytes of 2^52's upper half (0x43300000), and
// each channel of each pixel as the double 2^52 + byte. Half 0 holds
// pixels 4L and 4L + 1 of lane L, half 1 pixels 4L + 2 and 4L + 3.
struct Block16 {
  __m512i spread;
  __m512i biased[3][2];  // [channel][half], one double per 64-bit lane
};

constexpr std::uint64_t kBias = 0x4330000000000000;  // the bits of 2^52

// 16 interleaved pixels (48 bytes, fewer in the masked tail).
[[gnu::always_inline]] inline Block16 load_block(const u8 *rgb, __mmask64 bytes) {
  const __m512i raw = _mm512_maskz_loadu_epi8(bytes, rgb);
  Block16 b;
  b.spread = _mm512_permutex2var_epi32(
      raw, _mm512_setr_epi32(0, 1, 2, 16, 3, 4, 5, 16, 6, 7, 8, 16, 9, 10, 11, 16),
      _mm512_set1_epi32(static_cast<int>(kBias >> 32)));
  // Byte k of a pixel to bits 0..7 of a 64-bit lane, bytes 14 and 15 of
  // the lane (0x30, 0x43) on top, zeros between: the double 2^52 + byte.
  for (int c = 0; c < 3; ++c)
    for (int h = 0; h < 2; ++h) {
      const char p0 = static_cast<char>(6 * h + c), p1 = static_cast<char>(6 * h + 3 + c);
      b.biased[c][h] = _mm512_shuffle_epi8(
          b.spread, _mm512_broadcast_i32x4(_mm_setr_epi8(p0, -1, -1, -1, -1, -1, 14, 15, p1, -1, -1,
                                                         -1, -1, -1, 14, 15)));
    }
  return b;
}

// One channel of the 16 pixels as int32 lanes, in pixel order.
[[gnu::always_inline]] inline __m512i channel16(const Block16 &b, int c) {
  const char k = static_cast<char>(c);
  return _mm512_shuffle_epi8(
      b.spread, _mm512_broadcast_i32x4(_mm_setr_epi8(k, -1, -1, -1, static_cast<char>(k + 3), -1, -1, -1,
                                                     static_cast<char>(k + 6), -1, -1, -1,
                                                     static_cast<char>(k + 9), -1, -1, -1)));
}

// The exactly rounded product w * x for the doubles 2^52 + x:
// fma(w, 2^52 + x, -w * 2^52) rounds the exact w * x once (w * 2^52 is
// exact), as a multiplication of the converted byte does, without the
// conversion.
[[gnu::always_inline]] inline __m512d product8(double w, __m512i biased) {
  return _mm512_fmadd_pd(_mm512_set1_pd(w), _mm512_castsi512_pd(biased), _mm512_set1_pd(-w * 0x1p52));
}

// Luma: (wr R + wg G) + wb B in double, rounded once to float, in pixel
// order.
[[gnu::always_inline]] inline __m512 luma16(const Block16 &b) {
  __m256 half[2];
  for (int h = 0; h < 2; ++h) {
    const __m512d pr = product8(kWeightR, b.biased[0][h]);
    const __m512d pg = product8(kWeightG, b.biased[1][h]);
    const __m512d pb = product8(kWeightB, b.biased[2][h]);
    half[h] = _mm512_cvtpd_ps(_mm512_add_pd(_mm512_add_pd(pr, pg), pb));
  }
  // Half 0 holds pixels 0, 1, 4, 5, ..., half 1 pixels 2, 3, 6, 7, ...
  return _mm512_permutex2var_ps(_mm512_castps256_ps512(half[0]),
                                _mm512_setr_epi32(0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23),
                                _mm512_castps256_ps512(half[1]));
}

// Channel (exact in float) minus the rounded luma, in float.
[[gnu::always_inline]] inline __m512 difference16(__m512i channel, __m512 y) {
  return _mm512_sub_ps(_mm512_cvtepi32_ps(channel), y);
}

// Runs at least this long write their float outputs with streaming stores,
// which skip reading the destination lines into the cache first: a third
// less memory traffic for a frame-sized conversion. Shorter runs (and rows
// of images up to 2K wide) keep ordinary stores, so outputs that a caller
// reads back soon stay in cache.
constexpr size_t kStreamPixels = size_t{1} << 18;
// The 4:2:0 kernels are only ever given one image row at a time (the
// chroma changes with every row pair), so they decide by the row: rows of
// at least this many pixels belong to frames far larger than the caches.
// They leave the fence to the row walker, which issues one per call.
constexpr size_t kStreamRowPixels = 1024;

std::uintptr_t address(const void *p) { return reinterpret_cast<std::uintptr_t>(p); }

// Channel sums: the doubles 2^52 + byte added as 64-bit integers, two
// per lane and block; the 2^52 terms are taken off at the end (all in
// 64-bit modular arithmetic, exact for any run).
struct LaneSums {
  __m512i r = _mm512_setzero_si512(), g = r, b = r;
  std::uint64_t blocks = 0;
  void add(const Block16 &k) {
    r = _mm512_add_epi64(r, _mm512_add_epi64(k.biased[0][0], k.biased[0][1]));
    g = _mm512_add_epi64(g, _mm512_add_epi64(k.biased[1][0], k.biased[1][1]));
    b = _mm512_add_epi64(b, _mm512_add_epi64(k.biased[2][0], k.biased[2][1]));
    ++blocks;
  }
  // Added lane by lane as unsigned: the sums wrap around by design.
  static std::uint64_t total(__m512i v, std::uint64_t bias) {
    alignas(64) std::uint64_t lanes[8];
    _mm512_store_si512(lanes, v);
    std::uint64_t sum = 0;
    for (std::uint64_t lane : lanes) sum += lane;
    return sum - bias;
  }
  void add_to(ChannelSums *sums) const {
    const std::uint64_t bias = 16 * blocks * kBias;
    sums->r += total(r, bias);
    sums->g += total(g, bias);
    sums->b += total(b, bias);
  }
};

// Y, Cr and Cb of n pixels; with kSums, also the channel sums.
template <bool kSums>
void to_ycc_impl(const u8 *rgb, size_t n, float *y, float *cr, float *cb, ChannelSums *sums) {
  LaneSums lane;
  // One block of up to 16 pixels from pixel i; masked when short.
  auto block = [&](size_t i, size_t count, bool stream) {
    const Block16 c = load_block(rgb + 3 * i, low_bits64(3 * count));
    const __m512 l = luma16(c);
    const __m512 dr = difference16(channel16(c, 0), l), db = difference16(channel16(c, 2), l);
    if (count < 16) {
      const __mmask16 m = low_bits16(count);
      _mm512_mask_storeu_ps(y + i, m, l);
      _mm512_mask_storeu_ps(cr + i, m, dr);
      _mm512_mask_storeu_ps(cb + i, m, db);
    } else if (stream) {
      _mm512_stream_ps(y + i, l);
      _mm512_stream_ps(cr + i, dr);
      _mm512_stream_ps(cb + i, db);
    } else {
      _mm512_storeu_ps(y + i, l);
      _mm512_storeu_ps(cr + i, dr);
      _mm512_storeu_ps(cb + i, db);
    }
    if constexpr (kSums) lane.add(c);  // lanes past the end loaded as zero
  };
  // Streaming needs the three outputs equally aligned: a short first block
  // brings them to a 64-byte boundary.
  const bool stream = n >= kStreamPixels && address(y) % 4 == 0 &&
                      ((address(y) ^ address(cr)) | (address(y) ^ address(cb))) % 64 == 0;
  size_t i = 0;
  if (stream) {
    const size_t head = (64 - address(y) % 64) % 64 / 4;
    if (head) block(0, head, false);
    i = head;
  }
  for (; i + 16 <= n; i += 16) block(i, 16, stream);
  if (i < n) block(i, n - i, false);
  if (stream) _mm_sfence();
  if constexpr (kSums) lane.add_to(sums);
}

void to_ycc_avx512(const u8 *rgb, size_t n, float *y, float *cr, float *cb) {
  to_ycc_impl<false>(rgb, n, y, cr, cb, nullptr);
}

void to_ycc_sums_avx512(const u8 *rgb, size_t n, float *y, float *cr, float *cb,
                        ChannelSums *sums) {
  to_ycc_impl<true>(rgb, n, y, cr, cb, sums);
}

void to_y_avx512(const u8 *rgb, size_t n, float *y) {
  auto partial = [&](size_t i, size_t count) {
    _mm512_mask_storeu_ps(y + i, low_bits16(count), luma16(load_block(rgb + 3 * i, low_bits64(3 * count))));
  };
  const bool stream = n >= kStreamRowPixels && address(y) % 4 == 0;
  size_t i = 0;
  if (stream) {
    i = (64 - address(y) % 64) % 64 / 4;
    if (i > n) i = n;
    if (i) partial(0, i);
  }
  for (; i + 16 <= n; i += 16) {
    const __m512 l = luma16(load_block(rgb + 3 * i, low_bits64(48)));
    if (stream)
      _mm512_stream_ps(y + i, l);
    else
      _mm512_storeu_ps(y + i, l);
  }
  if (i < n) partial(i, n - i);
}

// Top row of a 4:2:0 pair: Y of every pixel, Cr and Cb of the even ones.
void to_ycc420_avx512(const u8 *rgb, size_t pairs, float *y, float *cr, float *cb) {
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 0, 0, 0, 0, 0, 0, 0, 0);
  // Up to 8 pairs from pair j; the luma streamed when `stream`.
  auto block = [&](size_t j, size_t count, bool stream) {
    const Block16 c = load_block(rgb + 6 * j, low_bits64(6 * count));
    const __m512 l = luma16(c);
    const __m256 le = _mm512_castps512_ps256(_mm512_permutexvar_ps(even, l));
    const __m256 re = _mm512_castps512_ps256(_mm512_permutexvar_ps(even, _mm512_cvtepi32_ps(channel16(c, 0))));
    const __m256 be = _mm512_castps512_ps256(_mm512_permutexvar_ps(even, _mm512_cvtepi32_ps(channel16(c, 2))));
    if (count == 8) {
      if (stream)
        _mm512_stream_ps(y + 2 * j, l);
      else
        _mm512_storeu_ps(y + 2 * j, l);
      _mm256_storeu_ps(cr + j, _mm256_sub_ps(re, le));
      _mm256_storeu_ps(cb + j, _mm256_sub_ps(be, le));
    } else {
      const __mmask8 m = static_cast<__mmask8>((1u << count) - 1);
      _mm512_mask_storeu_ps(y + 2 * j, low_bits16(2 * count), l);
      _mm256_mask_storeu_ps(cr + j, m, _mm256_sub_ps(re, le));
      _mm256_mask_storeu_ps(cb + j, m, _mm256_sub_ps(be, le));
    }
  };
  // The luma plane takes 8 of the 16 bytes a pixel pair writes: only it
  // is streamed, once a short first block has aligned it.
  const bool stream = 2 * pairs >= kStreamRowPixels && address(y) % 8 == 0;
  size_t j = 0;
  if (stream) {
    j = (64 - address(y) % 64) % 64 / 8;
    if (j > pairs) j = pairs;
    if (j) block(0, j, false);
  }
  for (; j + 8 <= pairs; j += 8) block(j, 8, stream);
  if (j < pairs) block(j, pairs - j, false);
}

// ---- Reverse: floats to bytes ----

// byte_clamp of a float channel sum s, as int32 lanes: limit to 0..255 with
// NaN giving 255 (maxps/minps return their second operand for a NaN), then
// floor(s + 0.5). The half is added rounding down, which gives exactly
// floor(s + 0.5) for every float s in 0..255, just as the double addition
// of the scalar clamp does.
[[gnu::always_inline]] inline __m512i clamp_sum(__m512 s) {
  const __m512 limited = _mm512_min_ps(_mm512_max_ps(_mm512_setzero_ps(), s), _mm512_set1_ps(255.0f));
  return _mm512_cvttps_epi32(_mm512_add_round_ps(limited, _mm512_set1_ps(0.5f),
                                                 _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}

// The exact green byte of 8 lanes: ((Y - wr R) - wb B) / wg in double,
// then byte_clamp (the quotient limited to 0..255 first, NaN to 255, which
// gives the same byte).
__m256i green_exact8(__m256 y, __m256i r, __m256i b) {
  const __m512d t = _mm512_sub_pd(
      _mm512_sub_pd(_mm512_cvtps_pd(y), _mm512_mul_pd(_mm512_set1_pd(kWeightR), _mm512_cvtepi32_pd(r))),
      _mm512_mul_pd(_mm512_set1_pd(kWeightB), _mm512_cvtepi32_pd(b)));
  const __m512d q = _mm512_div_pd(t, _mm512_set1_pd(kWeightG));
  const __m512d limited = _mm512_min_pd(_mm512_max_pd(_mm512_setzero_pd(), q), _mm512_set1_pd(255.0));
  return _mm512_cvttpd_epi32(_mm512_add_pd(limited, _mm512_set1_pd(0.5)));
}

__m512i green_exact16(__m512 y, __m512i r, __m512i b);

// The green byte of 16 lanes: the float estimate of rgb_division.h, and the
// exact division when any lane lies near a rounding boundary.
[[gnu::always_inline]] inline __m512i green16(__m512 y, __m512i r, __m512i b) {
  const __m512 q = _mm512_fnmadd_ps(
      _mm512_cvtepi32_ps(b), _mm512_set1_ps(kBlueToGreen),
      _mm512_fnmadd_ps(_mm512_cvtepi32_ps(r), _mm512_set1_ps(kRedToGreen),
                       _mm512_mul_ps(y, _mm512_set1_ps(kGreenScale))));
  const __m512 limited = _mm512_min_ps(_mm512_max_ps(_mm512_setzero_ps(), q), _mm512_set1_ps(255.0f));
  const __m512 off = _mm512_abs_ps(_mm512_reduce_ps(limited, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
  const __m512i g = _mm512_cvtps_epi32(limited);  // round to nearest (MXCSR)
  if (__builtin_expect(_mm512_cmp_ps_mask(off, _mm512_set1_ps(kGreenFastLimit), _CMP_GT_OQ) == 0, 1))
    return g;
  return green_exact16(y, r, b);
}

// The exact green bytes of 16 lanes; out of line, as it is rarely needed.
[[gnu::noinline]] __m512i green_exact16(__m512 y, __m512i r, __m512i b) {
  const __m256i lo = green_exact8(_mm512_castps512_ps256(y), _mm512_castsi512_si256(r),
                                  _mm512_castsi512_si256(b));
  const __m256i hi = green_exact8(_mm512_extractf32x8_ps(y, 1), _mm512_extracti64x4_epi64(r, 1),
                                  _mm512_extracti64x4_epi64(b, 1));
  return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
}

// Rebuilds 16 pixels: their 48 bytes in the low part of the result.
[[gnu::always_inline]] inline __m512i rebuild16(__m512 y, __m512 cr, __m512 cb) {
  const __m512i r = clamp_sum(_mm512_add_ps(cr, y));
  const __m512i b = clamp_sum(_mm512_add_ps(cb, y));
  const __m512i g = green16(y, r, b);
  // R | G << 8 | B << 16 per pixel, then the three low bytes of each
  // pixel packed together.
  const __m512i px = _mm512_ternarylogic_epi32(r, _mm512_slli_epi32(g, 8), _mm512_slli_epi32(b, 16), 0xFE);
  const __m512i packed = _mm512_shuffle_epi8(
      px, _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1)));
  return _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15),
                                  packed);
}

// Stores four blocks of 48 bytes as three full vectors.
// Stores four blocks of 48 bytes as three full vectors; streaming stores
// need `out` 64-byte aligned.
[[gnu::always_inline]] inline void store64(u8 *out, __m512i a, __m512i b, __m512i c, __m512i d,
                                           bool stream) {
  const __m512i ab = _mm512_permutex2var_epi32(a, _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 18, 19), b);
  const __m512i bc = _mm512_permutex2var_epi32(b, _mm512_setr_epi32(4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 18, 19, 20, 21, 22, 23), c);
  const __m512i cd = _mm512_permutex2var_epi32(c, _mm512_setr_epi32(8, 9, 10, 11, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27), d);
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

// Pixels to rebuild before the output reaches a 64-byte boundary: h with
// 3 h = -address (mod 64); 43 is the inverse of 3 modulo 64.
size_t pixels_to_boundary(const u8 *out) { return (64 - address(out) % 64) % 64 * 43 % 64; }

void from_ycc_avx512(const float *y, const float *cr, const float *cb, size_t n, u8 *rgb) {
  auto block = [&](size_t i) {
    return rebuild16(_mm512_loadu_ps(y + i), _mm512_loadu_ps(cr + i), _mm512_loadu_ps(cb + i));
  };
  auto partial = [&](size_t i, size_t count) {
    const __mmask16 m = low_bits16(count);
    _mm512_mask_storeu_epi8(rgb + 3 * i, low_bits64(3 * count),
                            rebuild16(_mm512_maskz_loadu_ps(m, y + i), _mm512_maskz_loadu_ps(m, cr + i),
                                      _mm512_maskz_loadu_ps(m, cb + i)));
  };
  size_t i = 0;
  const bool stream = n >= kStreamPixels;
  if (stream) {
    const size_t head = pixels_to_boundary(rgb);  // below 64, and n is far larger
    for (; i < head; i += 16) partial(i, head - i < 16 ? head - i : 16);
    i = head;
  }
  for (; i + 64 <= n; i += 64)
    store64(rgb + 3 * i, block(i), block(i + 16), block(i + 32), block(i + 48), stream);
  for (; i < n; i += 16) partial(i, n - i < 16 ? n - i : 16);
  if (stream) _mm_sfence();
}

void from_ycc420_avx512(const float *y, const float *cr, const float *cb, size_t pairs, u8 *rgb) {
  const __m512i twice = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
  auto block = [&](size_t j) {  // pixels 2j .. 2j + 15
    const __m512 vcr = _mm512_permutexvar_ps(twice, _mm512_castps256_ps512(_mm256_loadu_ps(cr + j)));
    const __m512 vcb = _mm512_permutexvar_ps(twice, _mm512_castps256_ps512(_mm256_loadu_ps(cb + j)));
    return rebuild16(_mm512_loadu_ps(y + 2 * j), vcr, vcb);
  };
  auto partial = [&](size_t j, size_t count) {  // up to 8 pairs, masked
    const __mmask8 m = static_cast<__mmask8>((1u << count) - 1);
    const __m512 vy = _mm512_maskz_loadu_ps(low_bits16(2 * count), y + 2 * j);
    const __m512 vcr = _mm512_permutexvar_ps(twice, _mm512_castps256_ps512(_mm256_maskz_loadu_ps(m, cr + j)));
    const __m512 vcb = _mm512_permutexvar_ps(twice, _mm512_castps256_ps512(_mm256_maskz_loadu_ps(m, cb + j)));
    _mm512_mask_storeu_epi8(rgb + 6 * j, low_bits64(6 * count), rebuild16(vy, vcr, vcb));
  };
  // Streaming needs the output 64-byte aligned after whole pairs (6 bytes
  // each): 6 j = -address (mod 64), which an even address allows; 11 is
  // the inverse of 3 modulo 32.
  const bool stream = 2 * pairs >= kStreamRowPixels && address(rgb) % 2 == 0;
  size_t j = 0;
  if (stream) {
    size_t head = (64 - address(rgb) % 64) % 64 / 2 * 11 % 32;
    if (head > pairs) head = pairs;
    for (; j < head; j += 8) partial(j, head - j < 8 ? head - j : 8);
    j = head;
  }
  for (; j + 32 <= pairs; j += 32)
    store64(rgb + 6 * j, block(j), block(j + 8), block(j + 16), block(j + 24), stream);
  for (; j < pairs; j += 8) partial(j, pairs - j < 8 ? pairs - j : 8);
}

}  // namespace

const RgbKernels kAvx512Kernels = {
    "avx512",         to_ycc_avx512,      to_ycc_sums_avx512, to_y_avx512,
    to_ycc420_avx512, from_ycc_avx512,    from_ycc420_avx512,
};

}  // namespace pixkit::detail
