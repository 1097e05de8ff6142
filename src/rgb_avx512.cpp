// AVX-512 F/BW/VL/DQ row kernels in blocks of 16 pixels; heads and tails
// are masked blocks. How each step stays exact: docs/kernels.md.
// GCC 12 warns about the undefined pass-through operand inside its own
// AVX-512 intrinsics (a false positive); clang lacks -Wmaybe-uninitialized.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstdint>

#include "rgb_kernels.h"
#include "rgb_model.h"
#include "rgb_stream.h"
#include "rgb_walk_forward.h"
#include "rgb_x86_lanes.h"
#include "rgb_x86_reverse.h"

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

// The lane operations of rgb_x86_lanes.h on 512-bit vectors.
struct Avx512Vectors {
  PIXKIT_X86_LANES(__m512, __m512i, _mm512, si512)
};

// ---- Forward: bytes to R, G, B lanes, luma ----

// Shuffle mask placing, in every 128-bit lane, the bytes at offsets a..d
// into the low byte of the four 32-bit lanes, zero above.
[[gnu::always_inline]] inline __m512i int_lanes(char a, char b, char c, char d) {
  const char z = -128;  // pshufb: a set top bit gives a zero byte
  return _mm512_broadcast_i32x4(_mm_setr_epi8(a, z, z, z, b, z, z, z, c, z, z, z, d, z, z, z));
}

using Pixels = X86Pixels<Avx512Vectors>;

// The 48 bytes of 16 pixels by a 32-byte and a 16-byte load (a 64-byte load
// masked to 48 ran at half the speed on Zen 5: docs/kernels.md).
[[gnu::always_inline]] inline __m512i load48(const u8 *rgb) {
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rgb));
  return _mm512_inserti32x4(_mm512_castsi256_si512(lo),
                            _mm_loadu_si128(reinterpret_cast<const __m128i *>(rgb + 32)), 2);
}

// 16 pixels from their 48 bytes, four (12 bytes) to each 128-bit lane.
template <bool kGreen>
[[gnu::always_inline]] inline Pixels pixels_of(__m512i raw) {
  const __m512i px = _mm512_permutexvar_epi32(
      _mm512_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0), raw);
  const char z = -128;
  const __m512i rg =
      _mm512_broadcast_i32x4(_mm_setr_epi8(0, z, 1, z, 3, z, 4, z, 6, z, 7, z, 9, z, 10, z));
  const __m512i r = int_lanes(0, 3, 6, 9), b = int_lanes(2, 5, 8, 11);
  return gathered_pixels<Avx512Vectors, kGreen>(px, rg, r, b);
}

// The blocks of this file for the walks of rgb_walk_forward.h.
struct Avx512Ops : X86BlockOps<Avx512Vectors> {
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

// ---- Reverse: floats to bytes, by the steps and walk of rgb_x86_reverse.h ----

struct Avx512Lanes : Avx512Vectors, WordGreens<Avx512Lanes> {
  using S = Sums<Avx512Lanes>;
  static constexpr size_t kLanes = 16, kBlock = 16, kStep = 128, kOverrun = 0;
  static constexpr bool kHalfStep = true, kStream = true, kMasked = true;
  static constexpr size_t kPrefetch = kPrefetchBytes, kPrefetch420 = kPrefetch420Bytes;
  static constexpr short kGreenStart = -1;  // unsigned minimum

  [[gnu::always_inline]] static I mask(LaneBytes m) { return _mm512_broadcast_i32x4(lane_mask(m)); }
  static F round_zero(F v) {
    return _mm512_roundscale_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  }
  static F round_nearest(F v) {
    return _mm512_roundscale_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  }
  static bool any_above(I a, I b) { return _mm512_cmpgt_epi32_mask(a, b) != 0; }

  // Tested once per step, on the two halves as AVX2 vectors.
  [[gnu::always_inline]] static bool doubtful(I red_blue, I green) {
    const __m256i rb =
        _mm256_min_epi16(_mm512_castsi512_si256(red_blue), _mm512_extracti64x4_epi64(red_blue, 1));
    const __m256i g =
        _mm256_min_epu16(_mm512_castsi512_si256(green), _mm512_extracti64x4_epi64(green, 1));
    return doubtful_avx2(rb, g);
  }

  // The exact green byte of 8 lanes as floats, in double: the quotient
  // limited to 0..255 first (NaN to 255) gives byte_clamp's byte.
  static __m256 green8_exact(__m256 y, __m256 r, __m256 b) {
    const __m512d t =
        _mm512_sub_pd(_mm512_sub_pd(_mm512_cvtps_pd(y),
                                    _mm512_mul_pd(_mm512_set1_pd(kWeightR), _mm512_cvtps_pd(r))),
                      _mm512_mul_pd(_mm512_set1_pd(kWeightB), _mm512_cvtps_pd(b)));
    const __m512d q = _mm512_div_pd(t, _mm512_set1_pd(kWeightG));
    const __m512d limited =
        _mm512_min_pd(_mm512_max_pd(_mm512_setzero_pd(), q), _mm512_set1_pd(255.0));
    return _mm256_cvtepi32_ps(_mm512_cvttpd_epi32(_mm512_add_pd(limited, _mm512_set1_pd(0.5))));
  }
  [[gnu::noinline]] static F green_exact(F y, F r, F b) {
    const __m256 lo = green8_exact(_mm512_castps512_ps256(y), _mm512_castps512_ps256(r),
                                   _mm512_castps512_ps256(b));
    const __m256 hi = green8_exact(_mm512_extractf32x8_ps(y, 1), _mm512_extractf32x8_ps(r, 1),
                                   _mm512_extractf32x8_ps(b, 1));
    return _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
  }

  // Two blocks by plain loads, or up to two by loads masked to `count`
  // pixels; the chroma of the 4:2:0 row each twice, by one permute a block.
  [[gnu::always_inline]] static S sums(F l, F c, F d) { return {l, add(c, l), add(d, l)}; }
  template <bool kMask>
  [[gnu::always_inline]] static F load(const float *p, __mmask16 m) {
    return kMask ? _mm512_maskz_loadu_ps(m, p) : _mm512_loadu_ps(p);
  }
  template <bool kMask>
  [[gnu::always_inline]] static void pairs(const Planes &in, size_t i, size_t count, S &a, S &b) {
    const __mmask16 ma = low_bits16(count), mb = low_bits16(count > 16 ? count - 16 : 0);
    a = sums(load<kMask>(in.y + i, ma), load<kMask>(in.cr + i, ma), load<kMask>(in.cb + i, ma));
    b = sums(load<kMask>(in.y + i + 16, mb), load<kMask>(in.cr + i + 16, mb),
             load<kMask>(in.cb + i + 16, mb));
  }
  template <bool kMask>
  [[gnu::always_inline]] static void pairs(const Planes420 &in, size_t i, size_t count, S &a,
                                           S &b) {
    const __mmask16 ma = low_bits16(count), mb = low_bits16(count > 16 ? count - 16 : 0);
    const __mmask16 mc = low_bits16(count / 2);
    const F c = load<kMask>(in.cr + i / 2, mc), d = load<kMask>(in.cb + i / 2, mc);
    const I low = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
    const I high = _mm512_setr_epi32(8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15);
    a = sums(load<kMask>(in.y + i, ma), _mm512_permutexvar_ps(low, c),
             _mm512_permutexvar_ps(low, d));
    b = sums(load<kMask>(in.y + i + 16, mb), _mm512_permutexvar_ps(high, c),
             _mm512_permutexvar_ps(high, d));
  }
  template <class In>
  [[gnu::always_inline]] static void load_pair(const In &in, size_t i, S &a, S &b) {
    pairs<false>(in, i, 2 * kBlock, a, b);
  }
  template <class In>
  [[gnu::always_inline]] static void load_part(const In &in, size_t i, size_t count, S &a, S &b) {
    pairs<true>(in, i, count, a, b);
  }

  template <bool kStream>
  [[gnu::always_inline]] static void store_line(u8 *out, I v) {
    if constexpr (kStream)
      _mm512_stream_si512(reinterpret_cast<__m512i *>(out), v);
    else
      _mm512_storeu_si512(out, v);
  }
  // The 192 bytes of four blocks as three full vectors, each by one
  // two-source permute of two blocks' dwords (dword k of a block is dword
  // k + k / 3 of its lane bytes; the second source is index 16 and up).
  template <Stores kStores>
  [[gnu::always_inline]] static void store_pair(const PairBytes<Avx512Lanes> *p, int k, u8 *out) {
    if (k % 2 == 0) return;
    constexpr bool kStream = kStores == Stores::kStream;
    const I a = p[k - 1].a, b = p[k - 1].b, c = p[k].a, d = p[k].b;
    out -= 6 * kBlock;
    const I first = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20);
    const I second = _mm512_setr_epi32(5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25);
    const I third =
        _mm512_setr_epi32(10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28, 29, 30);
    store_line<kStream>(out, _mm512_permutex2var_epi32(a, first, b));
    store_line<kStream>(out + 64, _mm512_permutex2var_epi32(b, second, c));
    store_line<kStream>(out + 128, _mm512_permutex2var_epi32(c, third, d));
  }
  // The first `bytes` of the 96 bytes of a pair.
  [[gnu::always_inline]] static void store_part(const PairBytes<Avx512Lanes> &p, size_t bytes,
                                                u8 *out) {
    const I ab = _mm512_permutex2var_epi32(
        p.a, _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20), p.b);
    const I rest = _mm512_permutexvar_epi32(
        _mm512_setr_epi32(5, 6, 8, 9, 10, 12, 13, 14, 0, 0, 0, 0, 0, 0, 0, 0), p.b);
    _mm512_mask_storeu_epi8(out, low_bits64(bytes), ab);
    if (bytes > 64) _mm512_mask_storeu_epi8(out + 64, low_bits64(bytes - 64), rest);
  }
  // The 48 bytes of a block in the low part.
  static I pack16(I lane_bytes) {
    return _mm512_permutexvar_epi32(
        _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15), lane_bytes);
  }
  template <class In>
  static void exact_pair(const In &in, size_t i, size_t count, u8 *out) {
    S a, b;
    load_part(in, i, count, a, b);
    _mm512_mask_storeu_epi8(out, low_bits64(3 * (count < 16 ? count : 16)),
                            pack16(exact_block<Avx512Lanes>(a)));
    if (count > 16)
      _mm512_mask_storeu_epi8(out + 48, low_bits64(3 * (count - 16)),
                              pack16(exact_block<Avx512Lanes>(b)));
  }
};

using Avx512Reverse = X86Steps<Avx512Lanes>;

// Prefetches in the object code: at least 24 (per step: 8 lines of each plane).
void from_ycc_avx512(const float *y, const float *cr, const float *cb, size_t n, u8 *rgb) {
  from_ycc_walk<Avx512Reverse>(y, cr, cb, n, rgb);
}

// Prefetches in the object code: at least 16 (per step: 8 luma lines, 4 of each colour row).
void from_ycc420_avx512(const float *y, const float *cr, const float *cb, ColumnPairs pairs,
                        u8 *rgb) {
  from_ycc420_walk<Avx512Reverse>(y, cr, cb, pairs, rgb);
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
