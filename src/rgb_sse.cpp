// 128-bit row kernels for x86 CPUs without AVX2, and for 32-bit x86. The
// arithmetic is SSE2; the byte gathers and scatters between interleaved
// RGB and 32-bit lanes are SSSE3 byte shuffles (pshufb), so the set needs
// SSE2 and SSSE3. Measured against the same kernels with SSE2 shifts,
// masks and unpacks in their place, pshufb made every conversion 1.3 to
// 1.8 times faster; built for SSE4.1 instead, nothing got faster (there
// is no SSE4.1 instruction that shortens these kernels), so SSE4.1 is not
// required. Only this file is compiled for those instruction sets, and
// every helper has internal linkage, so none of it can be picked up by
// baseline code.
//
// Each kernel works on blocks of 8 pixels (24 bytes, two vectors of 4
// floats per plane) and leaves the last n % 8 pixels to the scalar kernel,
// so no load or store touches a byte outside the caller's buffers. There
// is no FMA here: the luma takes the integer route of rgb_luma_sum.h with a
// double multiplication, and the reconstruction the integer limits of
// rgb_integer_limits.h with unfused products, the scalar kernel rewriting
// the steps in doubt. The bits match the scalar kernels everywhere.
#include <tmmintrin.h>

#include <cstdint>

#include "rgb_integer_limits.h"
#include "rgb_kernels.h"
#include "rgb_luma_sum.h"
#include "rgb_model.h"

namespace pixkit::detail {
namespace {

using std::size_t;
using u8 = std::uint8_t;

constexpr size_t kBlock = 8;  // pixels per vector step
constexpr char kZero = -128;  // pshufb: a set top bit gives a zero byte

// ---------------------------------------------------------------------------
// Forward: bytes to luma and colour differences.

// The 24 bytes of 8 pixels in two loads that stay inside them: `lo` holds
// bytes 0..15 (pixels 0..3 at offsets 0, 3, 6, 9), `hi` bytes 8..23
// (pixels 4..7 at offsets 4, 7, 10, 13).
struct Block {
  __m128i lo, hi;
};

inline Block load_block(const u8 *p) {
  return {_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)),
          _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8))};
}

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

// The channels of four pixels of a block (32-bit lanes) and their luma (a
// kernel that does not use a channel lets the compiler drop its shuffle).
struct Pixels {
  __m128 y;
  __m128i r, g, b;
};

template <int kBase>
inline Pixels pixels(__m128i v) {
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

inline Pixels low_pixels(const Block &bk) { return pixels<0>(bk.lo); }
inline Pixels high_pixels(const Block &bk) { return pixels<4>(bk.hi); }

inline void store_ycc(const Pixels &q, float *y, float *cr, float *cb) {
  _mm_storeu_ps(y, q.y);
  _mm_storeu_ps(cr, _mm_sub_ps(_mm_cvtepi32_ps(q.r), q.y));
  _mm_storeu_ps(cb, _mm_sub_ps(_mm_cvtepi32_ps(q.b), q.y));
}

void to_ycc_sse(const u8 *rgb, size_t n, float *y, float *cr, float *cb) {
  const size_t blocks = n / kBlock;
  for (size_t i = 0; i < blocks; ++i, rgb += 3 * kBlock, y += kBlock, cr += kBlock, cb += kBlock) {
    const Block bk = load_block(rgb);
    store_ycc(low_pixels(bk), y, cr, cb);
    store_ycc(high_pixels(bk), y + 4, cr + 4, cb + 4);
  }
  to_ycc_scalar(rgb, n % kBlock, y, cr, cb);
}

// Adds the four 32-bit lanes of v to *sum.
inline void add_lanes(__m128i v, std::uint64_t *sum) {
  alignas(16) std::uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i *>(lanes), v);
  *sum += std::uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
}

void to_ycc_sums_sse(const u8 *rgb, size_t n, float *y, float *cr, float *cb, ChannelSums *sums) {
  // A 32-bit lane gains at most 2 * 255 per block: 2^20 blocks fit easily.
  constexpr size_t kRun = size_t{1} << 20;
  for (size_t left = n / kBlock; left > 0;) {
    const size_t run = left < kRun ? left : kRun;
    __m128i sr = _mm_setzero_si128(), sg = sr, sb = sr;
    for (size_t i = 0; i < run; ++i, rgb += 3 * kBlock, y += kBlock, cr += kBlock, cb += kBlock) {
      const Block bk = load_block(rgb);
      const Pixels q0 = low_pixels(bk), q1 = high_pixels(bk);
      store_ycc(q0, y, cr, cb);
      store_ycc(q1, y + 4, cr + 4, cb + 4);
      sr = _mm_add_epi32(sr, _mm_add_epi32(q0.r, q1.r));
      sb = _mm_add_epi32(sb, _mm_add_epi32(q0.b, q1.b));
      sg = _mm_add_epi32(sg, _mm_add_epi32(q0.g, q1.g));
    }
    add_lanes(sr, &sums->r);
    add_lanes(sg, &sums->g);
    add_lanes(sb, &sums->b);
    left -= run;
  }
  to_ycc_sums_scalar(rgb, n % kBlock, y, cr, cb, sums);
}

void to_y_sse(const u8 *rgb, size_t n, float *y) {
  const size_t blocks = n / kBlock;
  for (size_t i = 0; i < blocks; ++i, rgb += 3 * kBlock, y += kBlock) {
    const Block bk = load_block(rgb);
    _mm_storeu_ps(y, low_pixels(bk).y);
    _mm_storeu_ps(y + 4, high_pixels(bk).y);
  }
  to_y_scalar(rgb, n % kBlock, y);
}

// Lanes 0 and 2 of a and of b: the even pixels of 8.
inline __m128 evens(__m128 a, __m128 b) { return _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)); }

void to_ycc420_sse(const u8 *rgb, ColumnPairs length, float *y, float *cr, float *cb) {
  const size_t pairs = static_cast<size_t>(length);
  constexpr size_t kPairs = kBlock / 2;
  const size_t blocks = pairs / kPairs;
  for (size_t i = 0; i < blocks; ++i, rgb += 3 * kBlock, y += kBlock, cr += kPairs, cb += kPairs) {
    const Block bk = load_block(rgb);
    const Pixels q0 = low_pixels(bk), q1 = high_pixels(bk);
    _mm_storeu_ps(y, q0.y);
    _mm_storeu_ps(y + 4, q1.y);
    const __m128 le = evens(q0.y, q1.y);
    const __m128i re = _mm_castps_si128(evens(_mm_castsi128_ps(q0.r), _mm_castsi128_ps(q1.r)));
    const __m128i be = _mm_castps_si128(evens(_mm_castsi128_ps(q0.b), _mm_castsi128_ps(q1.b)));
    _mm_storeu_ps(cr, _mm_sub_ps(_mm_cvtepi32_ps(re), le));
    _mm_storeu_ps(cb, _mm_sub_ps(_mm_cvtepi32_ps(be), le));
  }
  to_ycc420_scalar(rgb, ColumnPairs{pairs % kPairs}, y, cr, cb);
}

// ---------------------------------------------------------------------------
// Reverse: floats to bytes, on the integer limits of rgb_integer_limits.h,
// with the products of the green unfused (the bound there covers both).
//
// Blocks of 8 pixels, as two halves a and b of 4: the 16-bit R and B of
// both pack to one vector of bytes, and their greens to one of bytes. A
// step of 64 pixels keeps the least 16-bit R and B and the least low half
// of the greens' fixed-point values (offset by 2^15 for the signed
// minimum), and a step in which either says a lane may be wrong is done
// again by the scalar kernel.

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

// Blocks from pixel i: steps of 64 pixels, one test of the doubts each,
// then single blocks; the last n % 8 pixels and every block or step in
// doubt go to the scalar kernel. load(i, l, sr, sb) gives the luma and
// channel sums of the block at pixel i, exact(i, count, out) the scalar
// kernel's pixels.
template <class Load, class Exact>
void rebuild_run(size_t n, u8 *rgb, const Load &load, const Exact &exact) {
  constexpr size_t kStep = 8 * kBlock;
  const auto blocks = [&](size_t i, size_t count) {
    Doubts doubts;
    for (size_t k = i; k < i + count; k += kBlock) {
      __m128 l[2], sr[2], sb[2];
      load(k, l, sr, sb);
      rebuild8(l, sr, sb, doubts, rgb + 3 * k);
    }
    if (__builtin_expect(doubts.any(), 0)) exact(i, count, rgb + 3 * i);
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
