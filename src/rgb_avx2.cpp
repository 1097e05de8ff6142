// AVX2 with FMA row kernels. Only this file is compiled for that instruction
// set; every helper here has internal linkage so none of it can be picked up
// by baseline code.
//
// Each kernel works on blocks of 8 pixels (24 bytes, 8 floats per plane)
// and leaves the last n % 8 pixels to the scalar kernel, so no load or store
// ever touches a byte outside the caller's buffers. The floats are computed
// with the colour model's own operations in its order (rgb_model.h); the
// bytes of the reconstruction take shorter routes that are proven below to
// give the model's byte for every input, so the bits match the scalar
// kernels everywhere.
#include <immintrin.h>

#include <cstdint>

#include "rgb_division.h"
#include "rgb_kernels.h"
#include "rgb_model.h"

namespace pixkit::detail {
namespace {

using std::size_t;
using u8 = std::uint8_t;

constexpr size_t kBlock = 8;  // pixels per vector step
constexpr double kTwo52 = 4503599627370496.0;
constexpr short kTwo52High = 0x4330;  // top 16 bits of the double 2^52

// ---------------------------------------------------------------------------
// Forward: bytes to luma.
//
// A byte x placed in the low byte of a 64-bit lane whose top bits are those
// of 2^52 reads as the double 2^52 + x. Then fma(w, 2^52 + x, -w * 2^52)
// is w * x rounded once: -w * 2^52 is exact (a power-of-two multiple of w),
// so the fused sum is the exact w * x, and the FMA rounds it exactly as the
// separate product w * x is rounded. This saves the integer conversions and
// is not a contraction of the model's product and sum.

// Shuffle mask picking, for four pixels whose channel bytes lie at lane
// offsets a, b (low lane) and c, d (high lane), the byte into bit 0 of a
// 64-bit lane and the bytes of 2^52 (at lane offsets h, h + 1) above it.
__m256i double_lanes(char a, char b, char c, char d, char h) {
  const char z = -128;  // pshufb: a set top bit gives a zero byte
  const char h1 = static_cast<char>(h + 1);
  return _mm256_setr_epi8(a, z, z, z, z, z, h, h1, b, z, z, z, z, z, h, h1,  //
                          c, z, z, z, z, z, h, h1, d, z, z, z, z, z, h, h1);
}

// Shuffle mask placing the bytes at lane offsets a..d (low lane) and e..h
// (high lane) into the low byte of eight 32-bit lanes, zero above.
__m256i int_lanes(char a, char b, char c, char d, char e, char f, char g, char h) {
  const char z = -128;
  return _mm256_setr_epi8(a, z, z, z, b, z, z, z, c, z, z, z, d, z, z, z,  //
                          e, z, z, z, f, z, z, z, g, z, z, z, h, z, z, z);
}

// The 24 bytes of 8 pixels, loaded without reading past them: `lo` holds
// bytes 0..15 in both lanes (pixels 0..3), `hi` bytes 8..23 (pixels 4..7).
// Lane bytes these pixels do not use carry the top bits of 2^52: bytes
// 14..15 of `lo` (pixels 0..3 use 0..11), bytes 0..1 of `hi` (pixels 4..7
// use 4..15).
struct Block {
  __m256i lo, hi;
};

inline Block load_block(const u8 *p) {
  const __m256i two52 = _mm256_set1_epi16(kTwo52High);
  const __m256i lo =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
  const __m256i hi =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8)));
  return {_mm256_blend_epi16(lo, two52, 0x80), _mm256_blend_epi16(hi, two52, 0x01)};
}

// 2^52 + channel value, as 64-bit integers, for pixels 0..3 and 4..7;
// channel c is 0 for R, 1 for G, 2 for B.
struct Channel {
  __m256i lo, hi;
};

inline Channel channel(const Block &bk, char c) {
  const __m256i lo_mask = double_lanes(c, 3 + c, 6 + c, 9 + c, 14);
  const __m256i hi_mask = double_lanes(4 + c, 7 + c, 10 + c, 13 + c, 0);
  return {_mm256_shuffle_epi8(bk.lo, lo_mask), _mm256_shuffle_epi8(bk.hi, hi_mask)};
}

// w * x rounded once, for x = 2^52 + value in `bits`.
inline __m256d product(double w, __m256i bits) {
  return _mm256_fmadd_pd(_mm256_set1_pd(w), _mm256_castsi256_pd(bits),
                         _mm256_set1_pd(-w * kTwo52));
}

inline __m128 luma4(__m256i r, __m256i g, __m256i b) {
  const __m256d rg = _mm256_add_pd(product(kWeightR, r), product(kWeightG, g));
  const __m256d sum = _mm256_add_pd(rg, product(kWeightB, b));
  return _mm256_cvtpd_ps(sum);
}

inline __m256 join(__m128 lo, __m128 hi) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

// Luma of the 8 pixels of a block, from their channels.
inline __m256 luma8(const Channel &r, const Channel &g, const Channel &b) {
  return join(luma4(r.lo, g.lo, b.lo), luma4(r.hi, g.hi, b.hi));
}

// Pixels 0..3 from the low lane of `lo`, 4..7 from the high lane of `hi`.
inline __m256i pixel_lanes(const Block &bk) { return _mm256_blend_epi32(bk.lo, bk.hi, 0xF0); }

// Channel c of the 8 pixels as floats (exact: the values are 0..255).
inline __m256 channel_floats(__m256i lanes, char c) {
  const __m256i mask = int_lanes(c, 3 + c, 6 + c, 9 + c, 4 + c, 7 + c, 10 + c, 13 + c);
  return _mm256_cvtepi32_ps(_mm256_shuffle_epi8(lanes, mask));
}

inline void store8(float *p, __m256 v) { _mm256_storeu_ps(p, v); }

// Y, Cr and Cb of one block.
inline void ycc_block(const Block &bk, float *y, float *cr, float *cb) {
  const __m256 l = luma8(channel(bk, 0), channel(bk, 1), channel(bk, 2));
  const __m256i lanes = pixel_lanes(bk);
  store8(y, l);
  store8(cr, _mm256_sub_ps(channel_floats(lanes, 0), l));
  store8(cb, _mm256_sub_ps(channel_floats(lanes, 2), l));
}

void to_ycc_avx2(const u8 *rgb, size_t n, float *y, float *cr, float *cb) {
  const size_t blocks = n / kBlock;
  for (size_t i = 0; i < blocks; ++i, rgb += 3 * kBlock, y += kBlock, cr += kBlock, cb += kBlock)
    ycc_block(load_block(rgb), y, cr, cb);
  to_ycc_scalar(rgb, n % kBlock, y, cr, cb);
}

// Channel sums from 16-bit sums of the bytes of pixel_lanes(): `lo` holds
// lane bytes 0..7 of both lanes, `hi` bytes 8..15. The low lane's bytes
// 0..11 are pixels 0..3, the high lane's bytes 4..15 pixels 4..7; the
// other positions are ignored.
void add_byte_sums(__m256i lo, __m256i hi, ChannelSums *sums) {
  alignas(32) std::uint16_t v[2][16];
  _mm256_store_si256(reinterpret_cast<__m256i *>(v[0]), lo);
  _mm256_store_si256(reinterpret_cast<__m256i *>(v[1]), hi);
  std::uint64_t s[3] = {0, 0, 0};
  for (int p = 0; p < 12; ++p) s[p % 3] += v[p / 8][p % 8];             // low lane
  for (int p = 4; p < 16; ++p) s[(p - 4) % 3] += v[p / 8][8 + p % 8];  // high lane
  sums->r += s[0];
  sums->g += s[1];
  sums->b += s[2];
}

void to_ycc_sums_avx2(const u8 *rgb, size_t n, float *y, float *cr, float *cb,
                      ChannelSums *sums) {
  // A 16-bit lane gains at most 255 per block: 256 blocks fit.
  constexpr size_t kRun = 256;
  const __m256i zero = _mm256_setzero_si256();
  for (size_t left = n / kBlock; left > 0;) {
    const size_t run = left < kRun ? left : kRun;
    __m256i lo = zero, hi = zero;
    for (size_t i = 0; i < run; ++i, rgb += 3 * kBlock, y += kBlock, cr += kBlock, cb += kBlock) {
      const Block bk = load_block(rgb);
      const __m256i lanes = pixel_lanes(bk);
      lo = _mm256_add_epi16(lo, _mm256_unpacklo_epi8(lanes, zero));
      hi = _mm256_add_epi16(hi, _mm256_unpackhi_epi8(lanes, zero));
      ycc_block(bk, y, cr, cb);
    }
    add_byte_sums(lo, hi, sums);
    left -= run;
  }
  to_ycc_sums_scalar(rgb, n % kBlock, y, cr, cb, sums);
}

void to_y_avx2(const u8 *rgb, size_t n, float *y) {
  const size_t blocks = n / kBlock;
  for (size_t i = 0; i < blocks; ++i, rgb += 3 * kBlock, y += kBlock) {
    const Block bk = load_block(rgb);
    store8(y, luma8(channel(bk, 0), channel(bk, 1), channel(bk, 2)));
  }
  to_y_scalar(rgb, n % kBlock, y);
}

void to_ycc420_avx2(const u8 *rgb, size_t pairs, float *y, float *cr, float *cb) {
  constexpr size_t kPairs = kBlock / 2;
  const size_t blocks = pairs / kPairs;
  // R and B of pixels 0, 2 (low lane) and 4, 6 (high lane) as 32-bit lanes:
  // low lane R0 R2 B0 B2, high lane R4 R6 B4 B6.
  const __m256i even_rb = int_lanes(0, 6, 2, 8, 4, 10, 6, 12);
  for (size_t i = 0; i < blocks; ++i, rgb += 3 * kBlock, y += kBlock, cr += kPairs, cb += kPairs) {
    const Block bk = load_block(rgb);
    const __m256 l = luma8(channel(bk, 0), channel(bk, 1), channel(bk, 2));
    store8(y, l);
    const __m256 rb = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(pixel_lanes(bk), even_rb));
    // Luma of the even pixels beside them: Y0 Y2 Y0 Y2 | Y4 Y6 Y4 Y6.
    const __m256 le = _mm256_permute_ps(l, _MM_SHUFFLE(2, 0, 2, 0));
    // Cr0 Cr2 Cb0 Cb2 | Cr4 Cr6 Cb4 Cb6, regrouped as Cr0 Cr2 Cr4 Cr6 | Cb...
    const __m256d d = _mm256_castps_pd(_mm256_sub_ps(rb, le));
    const __m256 grouped = _mm256_castpd_ps(_mm256_permute4x64_pd(d, _MM_SHUFFLE(3, 1, 2, 0)));
    _mm_storeu_ps(cr, _mm256_castps256_ps128(grouped));
    _mm_storeu_ps(cb, _mm256_extractf128_ps(grouped, 1));
  }
  to_ycc420_scalar(rgb, pairs % kPairs, y, cr, cb);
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
// 0 it is below 0.5 and truncates to 0 or less, as do -inf and huge values
// (the conversion then gives INT_MIN), and the integer limit makes that 0.
// Compared with byte_clamp over all 2^32 float bit patterns, it agrees.
inline __m256i clamp_float_sum(__m256 s) {
  // min_ps returns its second operand when either is NaN: a NaN sum
  // becomes 255.5, byte 255.
  const __m256 t = _mm256_min_ps(_mm256_add_ps(s, _mm256_set1_ps(0x1.fffffep-2f)),
                                 _mm256_set1_ps(255.5f));
  return _mm256_max_epi32(_mm256_cvttps_epi32(t), _mm256_setzero_si256());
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
// step rounded in double.
inline __m128i green4_exact(__m128 y, __m128i r, __m128i b) {
  const __m256d yd = _mm256_cvtps_pd(y);
  const __m256d pr = _mm256_mul_pd(_mm256_set1_pd(kWeightR), _mm256_cvtepi32_pd(r));
  const __m256d pb = _mm256_mul_pd(_mm256_set1_pd(kWeightB), _mm256_cvtepi32_pd(b));
  const __m256d t = _mm256_sub_pd(_mm256_sub_pd(yd, pr), pb);
  return clamp_double(_mm256_div_pd(t, _mm256_set1_pd(kWeightG)));
}

[[gnu::noinline]] __m256i green8_exact(__m256 l, __m256i r, __m256i b) {
  const __m128i lo = green4_exact(_mm256_castps256_ps128(l), _mm256_castsi256_si128(r),
                                  _mm256_castsi256_si128(b));
  const __m128i hi = green4_exact(_mm256_extractf128_ps(l, 1), _mm256_extracti128_si256(r, 1),
                                  _mm256_extracti128_si256(b, 1));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// G of eight pixels. The quotient is estimated in float by multiplications
// and taken as the byte where it lies far enough from a rounding boundary;
// rgb_division.h proves that such a byte is the one of the exact division.
// Any other lane sends the whole block to the exact double division.
// Unlike the steps there, the estimate is limited only above (NaN to 255),
// and a fast lane below 0 gives a negative n that the byte packing turns
// into 0: every estimate below 0 has byte 0 by that proof, so such a lane
// may take either way.
struct GreenEstimate {
  __m256i n;    // the byte of each fast lane (255 at most; below 0 means 0)
  __m256 slow;  // all ones where the lane needs the exact division
};

inline GreenEstimate green_estimate(__m256 l, __m256i r, __m256i b) {
  __m256 q = _mm256_mul_ps(l, _mm256_set1_ps(kGreenScale));
  q = _mm256_fnmadd_ps(_mm256_cvtepi32_ps(r), _mm256_set1_ps(kRedToGreen), q);
  q = _mm256_fnmadd_ps(_mm256_cvtepi32_ps(b), _mm256_set1_ps(kBlueToGreen), q);
  // NaN becomes 255 through the operand order, as in clamp_float_sum; an
  // estimate below -2^31 converts to INT_MIN.
  const __m256 qc = _mm256_min_ps(q, _mm256_set1_ps(255.0f));
  const __m256i n = _mm256_cvtps_epi32(qc);
  const __m256 off =
      _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(qc, _mm256_cvtepi32_ps(n)));
  return {n, _mm256_cmp_ps(off, _mm256_set1_ps(kGreenFastLimit), _CMP_GT_OQ)};
}

// Stores the 24 bytes of 8 pixels.
inline void store_pixels(__m256i r, __m256i g, __m256i b, u8 *out) {
  // Bytes per lane: R0..R3 B0..B3 G0..G3 G0..G3 (pixels 4..7 in the high
  // lane), then interleaved, then the two 12-byte runs made contiguous.
  // The unsigned saturation of the packs limits G below to 0.
  const __m256i bytes =
      _mm256_packus_epi16(_mm256_packus_epi32(r, b), _mm256_packus_epi32(g, g));
  const char z = -128;
  const __m256i interleave = _mm256_setr_epi8(0, 8, 4, 1, 9, 5, 2, 10, 6, 3, 11, 7, z, z, z, z,  //
                                              0, 8, 4, 1, 9, 5, 2, 10, 6, 3, 11, 7, z, z, z, z);
  const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bytes, interleave),
                                                     _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(packed));
  _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 16), _mm256_extracti128_si256(packed, 1));
}

// Rebuilds 8 pixels from their luma and channel sums Cr + Y and Cb + Y.
inline void rebuild8(__m256 l, __m256 sr, __m256 sb, u8 *out) {
  const __m256i r = clamp_float_sum(sr);
  const __m256i b = clamp_float_sum(sb);
  GreenEstimate g = green_estimate(l, r, b);
  if (__builtin_expect(!_mm256_testz_ps(g.slow, g.slow), 0)) g.n = green8_exact(l, r, b);
  store_pixels(r, g.n, b, out);
}

// Rebuilds 16 pixels, two blocks, from their luma and channel sums Cr + Y
// and Cb + Y. One test decides for both blocks whether any lane needs the
// exact division.
inline void rebuild16(const __m256 l[2], const __m256 sr[2], const __m256 sb[2], u8 *out) {
  __m256i r[2], b[2];
  GreenEstimate g[2];
  for (int k = 0; k < 2; ++k) {
    r[k] = clamp_float_sum(sr[k]);
    b[k] = clamp_float_sum(sb[k]);
    g[k] = green_estimate(l[k], r[k], b[k]);
  }
  const __m256 slow = _mm256_or_ps(g[0].slow, g[1].slow);
  if (__builtin_expect(!_mm256_testz_ps(slow, slow), 0)) {
    for (int k = 0; k < 2; ++k)
      if (!_mm256_testz_ps(g[k].slow, g[k].slow)) g[k].n = green8_exact(l[k], r[k], b[k]);
  }
  for (int k = 0; k < 2; ++k) store_pixels(r[k], g[k].n, b[k], out + 3 * kBlock * k);
}

void from_ycc_avx2(const float *y, const float *cr, const float *cb, size_t n, u8 *rgb) {
  constexpr size_t kStep = 2 * kBlock;
  for (size_t i = 0; i < n / kStep; ++i, y += kStep, cr += kStep, cb += kStep, rgb += 3 * kStep) {
    __m256 l[2], sr[2], sb[2];
    for (int k = 0; k < 2; ++k) {
      l[k] = _mm256_loadu_ps(y + kBlock * k);
      sr[k] = _mm256_add_ps(_mm256_loadu_ps(cr + kBlock * k), l[k]);
      sb[k] = _mm256_add_ps(_mm256_loadu_ps(cb + kBlock * k), l[k]);
    }
    rebuild16(l, sr, sb, rgb);
  }
  if (n % kStep >= kBlock) {
    const __m256 l = _mm256_loadu_ps(y);
    rebuild8(l, _mm256_add_ps(_mm256_loadu_ps(cr), l), _mm256_add_ps(_mm256_loadu_ps(cb), l), rgb);
    y += kBlock, cr += kBlock, cb += kBlock, rgb += 3 * kBlock;
  }
  from_ycc_scalar(y, cr, cb, n % kBlock, rgb);
}

void from_ycc420_avx2(const float *y, const float *cr, const float *cb, size_t pairs, u8 *rgb) {
  constexpr size_t kPairs = kBlock / 2;
  // The four samples in both lanes (a plain load), then each one twice:
  // c0 c0 c1 c1 | c2 c2 c3 c3, a shuffle within lanes.
  const __m256i twice = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  const auto load_twice = [twice](const float *p) {
    return _mm256_permutevar_ps(_mm256_broadcast_ps(reinterpret_cast<const __m128 *>(p)), twice);
  };
  constexpr size_t kStep = 2 * kBlock;
  for (size_t i = 0; i < pairs / (kStep / 2); ++i, y += kStep, cr += kStep / 2, cb += kStep / 2,
              rgb += 3 * kStep) {
    __m256 l[2], sr[2], sb[2];
    for (int k = 0; k < 2; ++k) {
      l[k] = _mm256_loadu_ps(y + kBlock * k);
      sr[k] = _mm256_add_ps(load_twice(cr + kPairs * k), l[k]);
      sb[k] = _mm256_add_ps(load_twice(cb + kPairs * k), l[k]);
    }
    rebuild16(l, sr, sb, rgb);
  }
  if (pairs % (kStep / 2) >= kPairs) {
    const __m256 l = _mm256_loadu_ps(y);
    rebuild8(l, _mm256_add_ps(load_twice(cr), l), _mm256_add_ps(load_twice(cb), l), rgb);
    y += kBlock, cr += kPairs, cb += kPairs, rgb += 3 * kBlock;
  }
  from_ycc420_scalar(y, cr, cb, pairs % kPairs, rgb);
}

}  // namespace

const RgbKernels kAvx2Kernels = {
    "avx2",           to_ycc_avx2,    to_ycc_sums_avx2, to_y_avx2,
    to_ycc420_avx2,   from_ycc_avx2, from_ycc420_avx2,
};

}  // namespace pixkit::detail
