// What the x86 sets write alike at every width: the lane operations of the
// AVX2 and AVX-512 sets (the reverse steps of rgb_x86_reverse.h use them),
// the forward luma of a block from its pshufb-gathered bytes, and the block
// operations of the forward walks that AVX2 and AVX-512 share.
//
// Included by files compiled for wider instruction sets: everything here is
// a template, a macro or has internal linkage (see rgb_model.h).
#ifndef PIXKIT_RGB_X86_LANES_H
#define PIXKIT_RGB_X86_LANES_H

#include <cstddef>
#include <cstdint>

#include "rgb_luma_sum.h"
#include "rgb_walk_forward.h"

// The AVX2 and AVX-512 lane operations differ only by the intrinsics'
// prefix P (_mm256, _mm512) and integer suffix SI, which only the
// preprocessor can paste into a name.
#define PIXKIT_X86_LANES(FLOATS, INTS, P, SI)                                     \
  using F = FLOATS;                                                               \
  using I = INTS;                                                                 \
  static F set(float v) { return P##_set1_ps(v); }                                \
  static I set32(std::uint32_t v) { return P##_set1_epi32(static_cast<int>(v)); } \
  static I set16(short v) { return P##_set1_epi16(v); }                           \
  static void store_floats(float *p, F v) { P##_storeu_ps(p, v); }                \
  static void stream_floats(float *p, F v) { P##_stream_ps(p, v); }               \
  static F add(F a, F b) { return P##_add_ps(a, b); }                             \
  static F sub(F a, F b) { return P##_sub_ps(a, b); }                             \
  static F mul(F a, F b) { return P##_mul_ps(a, b); }                             \
  static F min(F a, F b) { return P##_min_ps(a, b); }                             \
  static F fmadd(F a, F b, F c) { return P##_fmadd_ps(a, b, c); }                 \
  static F fnmadd(F a, F b, F c) { return P##_fnmadd_ps(a, b, c); }               \
  static I cvtt(F v) { return P##_cvttps_epi32(v); }                              \
  static F cvt(I v) { return P##_cvtepi32_ps(v); }                                \
  static I bits(F v) { return P##_castps_##SI(v); }                               \
  static F floats(I v) { return P##_cast##SI##_ps(v); }                           \
  static I add32(I a, I b) { return P##_add_epi32(a, b); }                        \
  static I packs32(I a, I b) { return P##_packs_epi32(a, b); }                    \
  static I packus32(I a, I b) { return P##_packus_epi32(a, b); }                  \
  static I packus16(I a, I b) { return P##_packus_epi16(a, b); }                  \
  static I min16(I a, I b) { return P##_min_epi16(a, b); }                        \
  static I minu16(I a, I b) { return P##_min_epu16(a, b); }                       \
  static I max32(I a, I b) { return P##_max_epi32(a, b); }                        \
  static I and32(I a, I b) { return P##_and_##SI(a, b); }                         \
  static I srai8(I v) { return P##_srai_epi32(v, 8); }                            \
  static I srli16(I v) { return P##_srli_epi32(v, 16); }                          \
  static I madd16(I a, I b) { return P##_madd_epi16(a, b); }                      \
  static I shuffle8(I v, I m) { return P##_shuffle_epi8(v, m); }                  \
  static I unpacklo8(I a, I b) { return P##_unpacklo_epi8(a, b); }                \
  static I unpackhi8(I a, I b) { return P##_unpackhi_epi8(a, b); }

namespace pixkit::detail {
namespace {

// S = 299 R + 587 G + 114 B of each 32-bit lane, exact (at most 255000), by
// two pmaddwd: rg holds R | G << 16, b holds B.
template <class V>
[[gnu::always_inline]] inline typename V::I luma_sum(typename V::I rg, typename V::I b) {
  return V::add32(V::madd16(rg, V::set32(kLumaSumR | kLumaSumG << 16)),
                  V::madd16(b, V::set32(kLumaSumB)));
}

// The luma from S by the FMA route of rgb_luma_sum.h: fma(s, kLumaHigh,
// s * kLumaLow) with s = float(S), exact.
template <class V>
[[gnu::always_inline]] inline typename V::F fused_luma(typename V::I sum) {
  const typename V::F s = V::cvt(sum);
  return V::fmadd(s, V::set(kLumaHigh), V::mul(s, V::set(kLumaLow)));
}

// The channels of a block (32-bit lanes in pixel order; g only where the
// sums need it) and its luma.
template <class V>
struct X86Pixels {
  typename V::I r, g, b;
  typename V::F y;
};

// A block from its bytes px by three pshufb masks: rg gives R | G << 16 of
// each pixel for luma_sum, r and b the channels.
template <class V, bool kGreen>
[[gnu::always_inline]] inline X86Pixels<V> gathered_pixels(typename V::I px, typename V::I rg,
                                                           typename V::I r, typename V::I b) {
  const typename V::I red_green = V::shuffle8(px, rg);
  X86Pixels<V> v;
  v.r = V::shuffle8(px, r);
  v.b = V::shuffle8(px, b);
  if constexpr (kGreen) v.g = V::srli16(red_green);
  v.y = fused_luma<V>(luma_sum<V>(red_green, v.b));
  return v;
}

// The Ops of rgb_walk_forward.h that AVX2 and AVX-512 write alike, over V's
// lane operations: one vector a plane, the sums in its 32-bit lanes.
template <class V>
struct X86BlockOps {
  // Channel (exact in float) minus the rounded luma, in float.
  [[gnu::always_inline]] static typename V::F difference(typename V::I c, typename V::F y) {
    return V::sub(V::cvt(c), y);
  }
  template <bool kStream>
  [[gnu::always_inline]] static void store(float *p, typename V::F v) {
    kStream ? V::stream_floats(p, v) : V::store_floats(p, v);
  }
  // Each lane gains at most 255 per block (or masked part).
  using Lane = typename V::I;
  static constexpr std::size_t kSumRun = std::size_t{1} << 14;
  static Lane accumulate(Lane s, typename V::I c) { return V::add32(s, c); }
  static std::uint64_t total(Lane v) { return sum_of_lanes(v); }
};

}  // namespace
}  // namespace pixkit::detail

#endif  // PIXKIT_RGB_X86_LANES_H
