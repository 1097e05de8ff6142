// AVX2 + FMA row kernels in blocks of 8 pixels, the scalar kernel taking a
// streamed run's head and every tail; docs/kernels.md says why each is exact.
#include <immintrin.h>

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

// The lane operations of rgb_x86_lanes.h on 256-bit vectors.
struct Avx2Vectors {
  PIXKIT_X86_LANES(__m256, __m256i, _mm256, si256)
};

// ---- Forward: bytes to luma and colour differences ----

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

using Pixels = X86Pixels<Avx2Vectors>;

template <bool kGreen>
inline Pixels pixels_of(__m256i px) {
  const char z = -128;
  return gathered_pixels<Avx2Vectors, kGreen>(
      px,
      _mm256_setr_epi8(0, z, 1, z, 3, z, 4, z, 6, z, 7, z, 9, z, 10, z,  //
                       4, z, 5, z, 7, z, 8, z, 10, z, 11, z, 13, z, 14, z),
      int_lanes(0, 3, 6, 9, 4, 7, 10, 13), int_lanes(2, 5, 8, 11, 6, 9, 12, 15));
}

// The blocks of this file for the walks of rgb_walk_forward.h.
struct Avx2Ops : X86BlockOps<Avx2Vectors> {
  static constexpr size_t kBlock = 8;
  static constexpr bool kStreams = true, kMaskedParts = false;
  // For the AVX2-only CPUs that bind this set: much faster on Zen 3.
  static constexpr bool kChunkedStream = true;
  static constexpr size_t kChromaStore = 16;
  // The row pairs' luma streams from rows of 1024 pixels, the colour rows
  // never (slower on Zen 3 even in whole lines): bench/README.md.
  static constexpr size_t kStreamLumaFrom = kStreamRowPixels;
  static constexpr size_t kStreamChromaFrom = ~size_t{0};

  template <bool kGreen>
  static Pixels pixels(const u8 *p) {
    prefetch_ahead(p);
    return pixels_of<kGreen>(load_block(p));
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
  // A row's two blocks at a time, one prefetch and the even pixels of both by
  // one shuffle each (0 2 8 10 | 4 6 12 14, then a permute): bench/README.md.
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

// ---- Reverse: floats to bytes, by the steps of rgb_x86_reverse.h ----

struct Avx2Lanes : Avx2Vectors, WordGreens<Avx2Lanes> {
  using S = Sums<Avx2Lanes>;
  static constexpr size_t kLanes = 8, kBlock = 8, kStep = 128, kOverrun = 2;
  static constexpr bool kHalfStep = true, kStream = true, kMasked = false;
  static constexpr size_t kPrefetch = kPrefetchBytes, kPrefetch420 = kPrefetch420Bytes;
  static constexpr short kGreenStart = -1;  // unsigned minimum

  static I mask(LaneBytes m) {
    const char *b = m.b;
    return _mm256_setr_epi8(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10],
                            b[11], b[12], b[13], b[14], b[15], b[0], b[1], b[2], b[3], b[4], b[5],
                            b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  }
  static F round_zero(F v) { return _mm256_round_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
  static F round_nearest(F v) {
    return _mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  }
  static bool any_above(I a, I b) {
    const I above = _mm256_cmpgt_epi32(a, b);
    return !_mm256_testz_si256(above, above);
  }

  static bool doubtful(I red_blue, I green) { return doubtful_avx2(red_blue, green); }

  // G of four pixels exactly as the model, in double, byte_clamped by
  // v + 0.5 limited to [0, 255.75] (a NaN to the upper limit).
  static __m128i green4_exact(__m128 y, __m128 r, __m128 b) {
    const __m256d pr = _mm256_mul_pd(_mm256_set1_pd(kWeightR), _mm256_cvtps_pd(r));
    const __m256d pb = _mm256_mul_pd(_mm256_set1_pd(kWeightB), _mm256_cvtps_pd(b));
    const __m256d t = _mm256_sub_pd(_mm256_sub_pd(_mm256_cvtps_pd(y), pr), pb);
    const __m256d s =
        _mm256_add_pd(_mm256_div_pd(t, _mm256_set1_pd(kWeightG)), _mm256_set1_pd(0.5));
    return _mm256_cvttpd_epi32(
        _mm256_min_pd(_mm256_max_pd(_mm256_setzero_pd(), s), _mm256_set1_pd(255.75)));
  }
  [[gnu::noinline]] static F green_exact(F l, F r, F b) {
    const __m128i lo = green4_exact(_mm256_castps256_ps128(l), _mm256_castps256_ps128(r),
                                    _mm256_castps256_ps128(b));
    const __m128i hi = green4_exact(_mm256_extractf128_ps(l, 1), _mm256_extractf128_ps(r, 1),
                                    _mm256_extractf128_ps(b, 1));
    return _mm256_cvtepi32_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1));
  }

  static S sums(F l, F c, F d) { return {l, add(c, l), add(d, l)}; }
  static S block(const Planes &in, size_t i) {
    return sums(_mm256_loadu_ps(in.y + i), _mm256_loadu_ps(in.cr + i), _mm256_loadu_ps(in.cb + i));
  }
  // The four samples in both lanes (a plain load), then each one twice:
  // c0 c0 c1 c1 | c2 c2 c3 c3, a shuffle within lanes.
  static F twice(const float *p) {
    return _mm256_permutevar_ps(_mm256_broadcast_ps(reinterpret_cast<const __m128 *>(p)),
                                _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
  }
  static S block(const Planes420 &in, size_t i) {
    return sums(_mm256_loadu_ps(in.y + i), twice(in.cr + i / 2), twice(in.cb + i / 2));
  }
  template <class In>
  static void load_pair(const In &in, size_t i, S &a, S &b) {
    a = block(in, i);
    b = block(in, i + kBlock);
  }

  // The 24 bytes of a block exactly.
  static void store_block(I bytes, u8 *out) {
    const I packed = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 16), _mm256_extracti128_si256(packed, 1));
  }
  // Each lane's 16 bytes, 4 past the block (the next one overwrites them): faster
  // than a permute (two micro-ops on Zen 3) and a 32-byte store, as many line crossings.
  static void store_block_over(I bytes, u8 *out) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 12), _mm256_extracti128_si256(bytes, 1));
  }
  // Streams the 96 bytes of four blocks (out 32-byte aligned) as three
  // vectors: each block's six dwords moved to their place, then blends.
  static void stream_4_blocks(I b0, I b1, I b2, I b3, u8 *out) {
    const I p0 = _mm256_permutevar8x32_epi32(b0, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0));
    const I p1 = _mm256_permutevar8x32_epi32(b1, _mm256_setr_epi32(2, 4, 5, 6, 0, 0, 0, 1));
    const I p2 = _mm256_permutevar8x32_epi32(b2, _mm256_setr_epi32(5, 6, 0, 0, 0, 1, 2, 4));
    const I p3 = _mm256_permutevar8x32_epi32(b3, _mm256_setr_epi32(0, 0, 0, 1, 2, 4, 5, 6));
    auto *dst = reinterpret_cast<__m256i *>(out);
    _mm256_stream_si256(dst, _mm256_blend_epi32(p0, p1, 0xC0));
    _mm256_stream_si256(dst + 1, _mm256_blend_epi32(p1, p2, 0xF0));
    _mm256_stream_si256(dst + 2, _mm256_blend_epi32(p2, p3, 0xFC));
  }
  template <Stores kStores>
  static void store_pair(const PairBytes<Avx2Lanes> *p, int k, u8 *out) {
    if constexpr (kStores == Stores::kStream) {
      if (k % 2 == 1) stream_4_blocks(p[k - 1].a, p[k - 1].b, p[k].a, p[k].b, out - 6 * kBlock);
    } else if constexpr (kStores == Stores::kOver) {
      store_block_over(p[k].a, out);
      store_block_over(p[k].b, out + 3 * kBlock);
    } else {
      store_block(p[k].a, out);
      store_block(p[k].b, out + 3 * kBlock);
    }
  }
  template <class In>
  static void exact_pair(const In &in, size_t i, size_t count, u8 *out) {
    store_block(exact_block<Avx2Lanes>(block(in, i)), out);
    if (count > kBlock)
      store_block(exact_block<Avx2Lanes>(block(in, i + kBlock)), out + 3 * kBlock);
  }
};

using Avx2Reverse = X86Steps<Avx2Lanes>;

// Prefetches in the object code: at least 24 (per step: 8 lines of each plane).
void from_ycc_avx2(const float *y, const float *cr, const float *cb, size_t n, u8 *rgb) {
  from_ycc_walk<Avx2Reverse>(y, cr, cb, n, rgb);
}

// Prefetches in the object code: at least 16 (per step: 8 luma lines, 4 of each colour row).
void from_ycc420_avx2(const float *y, const float *cr, const float *cb, ColumnPairs pairs,
                      u8 *rgb) {
  from_ycc420_walk<Avx2Reverse>(y, cr, cb, pairs, rgb);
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
