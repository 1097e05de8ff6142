// The reverse steps of the x86 sets (SSE, AVX2, AVX-512) on the integer
// limits of rgb_integer_limits.h, written once over a struct of each set's
// lane operations (Lanes, below): the same instructions in every 128-bit
// lane. X86Steps<Lanes> is the Set of the walk of rgb_walk_reverse.h.
//
// Blocks of kLanes pixels go in pairs: the 16-bit R and B of two blocks
// pack to one vector of bytes and their greens to one of 16-bit words (of
// bytes in the SSE set), and byte shuffles put each pixel's three bytes
// together. No lane is tested on its own: a step keeps the least 16-bit R
// and B and the least low half of the greens' fixed-point values, and the
// walk sends a step in which either says a lane may be wrong to the exact
// path, the float limits and float estimate of rgb_division.h. A step runs
// in three stages, software pipelined over its pairs: the bytes R and B of
// pair t, the green of pair t - 1 and the output bytes of pair t - 2 at
// once; the loop is bound by the latency of each pair's chain, not by its
// pipes, and the stages overlap three chains (Zen 3, AVX2).
//
// Included by files compiled for wider instruction sets: everything here is
// a template or has internal linkage (see rgb_model.h).
#ifndef PIXKIT_RGB_X86_REVERSE_H
#define PIXKIT_RGB_X86_REVERSE_H

#include <bit>
#include <cstddef>
#include <cstdint>

#include "rgb_division.h"
#include "rgb_integer_limits.h"
#include "rgb_walk_reverse.h"

namespace pixkit::detail {
namespace {

// What a set provides (Lanes; the AVX2 and AVX-512 sets' operations come
// from PIXKIT_X86_LANES in rgb_x86_lanes.h), besides the walk's constants:
//   F, I, kLanes         float and integer vectors, floats per vector
//   set, set32, set16, mask(LaneBytes)
//                        broadcasts, and a pshufb mask in every 128-bit lane
//   add, fmadd (a b + c), fnmadd (c - a b), cvtt, cvt, packs32, packus16,
//   min16, madd16, shuffle8
//                        the instructions (unfused products in the SSE set:
//                        the bounds of rgb_integer_limits.h cover both)
//   kGreenStart, doubtful(red_blue, green)   the doubts' start and test
//   block(in, i), load_pair(in, i, a, b)     the Sums of one block, of two
//   store_pair<kStores>(third, k, out)       the bytes of pair k
//   exact_pair(in, i, count, out)            the exact path of up to two blocks
//   store_block(bytes, out)  one block alone, where kBlock is kLanes
//   load_part, store_part    up to two blocks, masked (kMasked)
//   greens(va, vb, doubt), pair_bytes(bytes, green)
//                            the greens' bytes and the output bytes, from
//                            WordGreens below where packusdw and pminuw exist
//                            (the SSE set, SSE2 and SSSE3, has its own)
// and for exact_block sub, mul, min, and32, max32, bits, floats, round_zero,
// round_nearest, any_above(a, b) (a > b in some 32-bit lane) and
// green_exact(y, r, b) (out of line).
struct LaneBytes {
  char b[16];
};
inline constexpr char kNoByte = -128;  // pshufb: a set top bit gives a zero byte

// The mask of one 128-bit lane (the set file includes its intrinsics first).
[[gnu::always_inline]] inline __m128i lane_mask(LaneBytes m) {
  const char *b = m.b;
  return _mm_setr_epi8(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                       b[12], b[13], b[14], b[15]);
}

// The luma of a block and its channel sums Cr + Y and Cb + Y.
template <class L>
struct Sums {
  typename L::F l, sr, sb;
};

template <class L>
struct Doubts {
  typename L::I red_blue = L::set16(INT16_MAX);    // -32768: a NaN, infinite or huge sum
  typename L::I green = L::set16(L::kGreenStart);  // the low words: below the margin
  [[gnu::always_inline]] bool any() const { return L::doubtful(red_blue, green); }
};

#if defined(__AVX2__)
// The test of the doubts in AVX2 vectors (AVX-512 folds its halves first):
// some R or B of -32768, or some green's low word below the margin.
[[gnu::always_inline]] inline bool doubtful_avx2(__m256i red_blue, __m256i green) {
  const __m256i out_of_range = _mm256_cmpeq_epi16(red_blue, _mm256_set1_epi16(INT16_MIN));
  const __m256i margin = _mm256_set1_epi16(static_cast<short>(kGreenMargin - 1));
  const __m256i near = _mm256_cmpeq_epi16(_mm256_min_epu16(green, margin), green);
  return !_mm256_testz_si256(out_of_range, out_of_range) ||
         !_mm256_testz_si256(near, _mm256_set1_epi32(0xFFFF));
}
#endif

// floor(s + 0.5) of each channel sum as a 32-bit integer (INT_MIN for NaN,
// infinities and |s| >= 2^31).
template <class L>
[[gnu::always_inline]] inline typename L::I half_up(typename L::F s) {
  return L::cvtt(L::add(s, L::set(kHalfBelow)));
}

// The first stage of a pair of blocks a and b: the bytes R and B of both,
// limited to 0..255 (per lane R of a's four pixels, B of a's, R of b's, B
// of b's), and the luma terms of their greens.
template <class L>
struct RedBlue {
  typename L::I bytes;
  typename L::F luma_a, luma_b;  // Y * kGreenY + kGreenOffset
};

template <class L>
[[gnu::always_inline]] inline RedBlue<L> red_blue(const Sums<L> &a, const Sums<L> &b,
                                                  Doubts<L> &d) {
  const typename L::I words_a = L::packs32(half_up<L>(a.sr), half_up<L>(a.sb));
  const typename L::I words_b = L::packs32(half_up<L>(b.sr), half_up<L>(b.sb));
  d.red_blue = L::min16(d.red_blue, L::min16(words_a, words_b));
  const typename L::F gy = L::set(kGreenY), off = L::set(kGreenOffset);
  return {L::packus16(words_a, words_b), L::fmadd(a.l, gy, off), L::fmadd(b.l, gy, off)};
}

// The fixed-point green of the block whose R bytes start at byte `from` of
// each lane: K = 299 R + 114 B by pmaddwd on the (R, B) pairs, then x.
template <class L>
[[gnu::always_inline]] inline typename L::I green_fixed(typename L::I bytes, char from,
                                                        typename L::F luma) {
  const char z = kNoByte, r = from, b = static_cast<char>(from + 4);
  const typename L::I pairs = L::shuffle8(
      bytes, L::mask({{r, z, b, z, static_cast<char>(r + 1), z, static_cast<char>(b + 1), z,
                       static_cast<char>(r + 2), z, static_cast<char>(b + 2), z,
                       static_cast<char>(r + 3), z, static_cast<char>(b + 3), z}}));
  const typename L::I k = L::madd16(pairs, L::set32(kRedBlueWeights));
  return L::cvtt(L::fnmadd(L::cvt(k), L::set(kGreenK), luma));
}

// The second stage: the greens of both blocks, G in the high byte of each
// 16-bit word (per lane a's four pixels, then b's).
template <class L>
struct WithGreen {
  typename L::I bytes, green;
};

template <class L>
[[gnu::always_inline]] inline WithGreen<L> with_green(const RedBlue<L> &p, Doubts<L> &d) {
  const typename L::I va = green_fixed<L>(p.bytes, 0, p.luma_a);
  const typename L::I vb = green_fixed<L>(p.bytes, 8, p.luma_b);
  return {p.bytes, L::greens(va, vb, d.green)};
}

// The third stage: the bytes of both blocks, each block's 12 bytes in
// dwords 0..2 of a lane.
template <class L>
struct PairBytes {
  typename L::I a, b;
};

template <class L>
[[gnu::always_inline]] inline PairBytes<L> pair_bytes(const WithGreen<L> &p) {
  return L::pair_bytes(p.bytes, p.green);
}

// The second and third stages' packing where packusdw and pminuw exist (a
// set's lanes derive from WordGreens<itself> and provide minu16, packus32,
// srai8, unpacklo8 and unpackhi8): the doubt is the unsigned minimum of the
// low words, G the high byte of each word. Interleaving the R and B bytes
// with the green words puts pixel j's R at byte 2j, B at byte 8 + 2j and G
// at byte 4j + 3 of a lane: each block's 12 bytes in dwords 0..2 of a lane.
template <class L>
struct WordGreens {
  template <class I>  // L::I (L is incomplete where it derives from this)
  [[gnu::always_inline]] static I greens(I va, I vb, I &doubt) {
    doubt = L::minu16(doubt, L::minu16(va, vb));
    return L::packus32(L::srai8(va), L::srai8(vb));
  }
  template <class I>
  [[gnu::always_inline]] static PairBytes<L> pair_bytes(I bytes, I green) {
    const char z = kNoByte;
    const I gather = L::mask({{0, 3, 8, 2, 7, 10, 4, 11, 12, 6, 15, 14, z, z, z, z}});
    return {L::shuffle8(L::unpacklo8(bytes, green), gather),
            L::shuffle8(L::unpackhi8(bytes, green), gather)};
  }
};

// The exact path of the AVX2 and AVX-512 sets, lane by lane in vectors;
// the scalar kernel would give the same bytes but spends about 100 cycles
// a pixel on arbitrary floats (mispredicted branches), so that a step with
// one NaN in it would cost as much as 80 steps.
//
// int_max0: a float's bits read as a signed integer are negative exactly
// when its sign bit is set, so the max with 0 keeps every float >= +0 and
// turns -0, -inf and every negative value into +0.
template <class L>
[[gnu::always_inline]] inline typename L::F int_max0(typename L::F v) {
  return L::floats(L::max32(L::bits(v), L::set32(0)));
}

// The byte clamp of a float sum s by float limits: trunc(fl(s + h)) is
// floor(s + 0.5) for every s >= 0 (rgb_integer_limits.h); the upper limit
// 255.5 takes NaN too (minps returns its second operand for a NaN).
template <class L>
[[gnu::always_inline]] inline typename L::F clamp_float_sum(typename L::F s) {
  return int_max0<L>(L::round_zero(L::min(L::add(s, L::set(kHalfBelow)), L::set(255.5f))));
}

// The bytes of one block, 12 in each 128-bit lane: R and B by the float
// limits, G by the float estimate of rgb_division.h where it lies far
// enough from a rounding boundary, else by the exact division; then R +
// 256 G + 65536 B per pixel, exact in float, converted once and compacted.
template <class L>
[[gnu::always_inline]] inline typename L::I exact_block(const Sums<L> &s) {
  using F = typename L::F;
  const F r = clamp_float_sum<L>(s.sr), b = clamp_float_sum<L>(s.sb);
  const F q = L::fnmadd(b, L::set(kBlueToGreen),
                        L::fnmadd(r, L::set(kRedToGreen), L::mul(s.l, L::set(kGreenScale))));
  // NaN becomes 255 through the operand order, as in clamp_float_sum.
  const F qc = int_max0<L>(L::min(q, L::set(255.0f)));
  F g = L::round_nearest(qc);
  // |qc - g| as bits: a float >= 0 and never NaN, so the integer compare
  // with the limit's bits is the float compare.
  const typename L::I off = L::and32(L::bits(L::sub(qc, g)), L::set32(0x7fffffff));
  if (L::any_above(off, L::set32(std::bit_cast<std::uint32_t>(kGreenFastLimit))))
    g = L::green_exact(s.l, r, b);
  // The green last: R and B are ready before it.
  const F px = L::fmadd(g, L::set(256.0f), L::fmadd(b, L::set(65536.0f), r));
  const char z = kNoByte;
  return L::shuffle8(L::cvtt(px), L::mask({{0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z}}));
}

// The steps of the walk of rgb_walk_reverse.h on these lanes.
template <class L>
struct X86Steps : L {
  using F = typename L::F;
  using Doubts = pixkit::detail::Doubts<L>;

  template <std::size_t kPixels, Stores kStores, class In>
  [[gnu::always_inline]] static void step(const In &in, std::size_t i, std::uint8_t *out,
                                          Doubts &doubts) {
    constexpr std::size_t kPair = 2 * L::kLanes;
    constexpr bool kOne = kPixels < kPair;  // a single block, as both of a pair
    constexpr int kPairs = kOne ? 1 : static_cast<int>(kPixels / kPair);
    RedBlue<L> first[kPairs];
    WithGreen<L> second[kPairs];
    PairBytes<L> third[kPairs];
#pragma GCC unroll 16
    for (int t = 0; t < kPairs + 2; ++t) {
      if (t < kPairs) {
        Sums<L> a, b;
        if constexpr (kOne)
          a = b = L::block(in, i);
        else
          L::load_pair(in, i + kPair * t, a, b);
        first[t] = red_blue<L>(a, b, doubts);
      }
      if (t >= 1 && t <= kPairs) second[t - 1] = with_green<L>(first[t - 1], doubts);
      if (t >= 2) {
        const int k = t - 2;
        third[k] = pair_bytes<L>(second[k]);
        if constexpr (kOne)
          L::store_block(third[k].a, out);
        else
          L::template store_pair<kStores>(third, k, out + 3 * kPair * k);
      }
    }
  }

  template <class In>
  [[gnu::always_inline]] static void part(const In &in, std::size_t i, std::size_t count,
                                          std::uint8_t *out, Doubts &doubts) {
    Sums<L> a, b;
    L::load_part(in, i, count, a, b);
    L::store_part(pair_bytes<L>(with_green<L>(red_blue<L>(a, b, doubts), doubts)), 3 * count, out);
  }

  // Out of line: only steps in doubt need it.
  template <class In>
  [[gnu::noinline]] static void exact(const In &in, std::size_t i, std::size_t count,
                                      std::uint8_t *out) {
    constexpr std::size_t kPair = 2 * L::kLanes;
    for (std::size_t k = 0; k < count; k += kPair)
      L::exact_pair(in, i + k, count - k < kPair ? count - k : kPair, out + 3 * k);
  }
};

}  // namespace
}  // namespace pixkit::detail

#endif  // PIXKIT_RGB_X86_REVERSE_H
