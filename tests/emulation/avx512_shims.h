// The AVX-512 intrinsics that SIMDe (0.7) does not provide, or gets wrong,
// types from 256-bit operations and per-lane code with the instruction's
// exact result: masked lanes are the only memory touched, streaming stores
// fault when unaligned as the instruction does, and embedded rounding and
// VRNDSCALEPS round in the mode they name without raising exceptions.
// Test builds only (see avx512.h); tests/emulation/avx512_shims_test.cpp
// compares each with the instruction where the CPU has it.
#ifndef PIXKIT_TESTS_EMULATION_AVX512_SHIMS_H
#define PIXKIT_TESTS_EMULATION_AVX512_SHIMS_H

#include <simde/x86/avx512.h>

#include <cfenv>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace pixkit::emulation {
// Internal linkage: the kernel file may keep a shim out of line, and the
// library's archive defines no global names but its own.
namespace {

// ---- masked loads and stores: one lane at a time, only where the mask is set

// Lanes of kLane bytes; a cleared mask bit leaves lane zero (load) or the
// memory untouched (store).
template <class Vec, std::size_t kLane, class Mask>
Vec masked_load(Mask k, const void *p) {
  Vec r;
  std::memset(&r, 0, sizeof r);
  for (std::size_t i = 0; i < sizeof r / kLane; ++i)
    if (k >> i & 1)
      std::memcpy(reinterpret_cast<char *>(&r) + i * kLane,
                  static_cast<const char *>(p) + i * kLane, kLane);
  return r;
}

template <std::size_t kLane, class Mask, class Vec>
void masked_store(void *p, Mask k, const Vec &a) {
  for (std::size_t i = 0; i < sizeof a / kLane; ++i)
    if (k >> i & 1)
      std::memcpy(static_cast<char *>(p) + i * kLane,
                  reinterpret_cast<const char *>(&a) + i * kLane, kLane);
}

inline simde__m512i mm512_maskz_loadu_epi8(simde__mmask64 k, const void *p) {
  return masked_load<simde__m512i, 1>(k, p);
}
inline void mm512_mask_storeu_epi8(void *p, simde__mmask64 k, simde__m512i a) {
  masked_store<1>(p, k, a);
}
inline simde__m512 mm512_maskz_loadu_ps(simde__mmask16 k, const void *p) {
  return masked_load<simde__m512, 4>(k, p);
}
inline void mm512_mask_storeu_ps(void *p, simde__mmask16 k, simde__m512 a) {
  masked_store<4>(p, k, a);
}
inline simde__m256 mm256_maskz_loadu_ps(simde__mmask8 k, const void *p) {
  return masked_load<simde__m256, 4>(k, p);
}
inline void mm256_mask_storeu_ps(void *p, simde__mmask8 k, simde__m256 a) {
  masked_store<4>(p, k, a);
}

// ---- streaming stores: the instruction faults unless 64-byte aligned

inline void check_aligned_64(const void *p) {
  if (reinterpret_cast<std::uintptr_t>(p) % 64 != 0) __builtin_trap();
}

inline void mm512_stream_ps(void *p, simde__m512 a) {
  check_aligned_64(p);
  simde_mm512_storeu_ps(p, a);
}

inline void mm512_stream_si512(void *p, simde__m512i a) {
  check_aligned_64(p);
  simde_mm512_storeu_si512(p, a);
}

// ---- conversions and extraction, as two 256-bit halves

inline simde__m512d mm512_cvtps_pd(simde__m256 a) {
  simde__m512d_private r;
  r.m256d[0] = simde_mm256_cvtps_pd(simde_mm256_castps256_ps128(a));
  r.m256d[1] = simde_mm256_cvtps_pd(simde_mm256_extractf128_ps(a, 1));
  return simde__m512d_from_private(r);
}

inline simde__m256i mm512_cvttpd_epi32(simde__m512d a) {
  const simde__m512d_private v = simde__m512d_to_private(a);
  return simde_mm256_inserti128_si256(
      simde_mm256_castsi128_si256(simde_mm256_cvttpd_epi32(v.m256d[0])),
      simde_mm256_cvttpd_epi32(v.m256d[1]), 1);
}

inline simde__m512 mm512_cvtepi32_ps(simde__m512i a) {
  const simde__m512i_private v = simde__m512i_to_private(a);
  simde__m512_private r;
  for (int h = 0; h < 2; ++h) r.m256[h] = simde_mm256_cvtepi32_ps(v.m256i[h]);
  return simde__m512_from_private(r);
}

inline simde__m512i mm512_cvttps_epi32(simde__m512 a) {
  const simde__m512_private v = simde__m512_to_private(a);
  simde__m512i_private r;
  for (int h = 0; h < 2; ++h) r.m256i[h] = simde_mm256_cvttps_epi32(v.m256[h]);
  return simde__m512i_from_private(r);
}

inline simde__m256 mm512_extractf32x8_ps(simde__m512 a, int imm) {
  return simde__m512_to_private(a).m256[imm & 1];
}

// ---- shifts, as two 256-bit halves

inline simde__m512i mm512_srai_epi32(simde__m512i a, unsigned int imm) {
  const simde__m512i_private v = simde__m512i_to_private(a);
  simde__m512i_private r;
  for (int h = 0; h < 2; ++h)
    r.m256i[h] = simde_mm256_sra_epi32(v.m256i[h], simde_mm_cvtsi32_si128(static_cast<int>(imm)));
  return simde__m512i_from_private(r);
}

// ---- explicit rounding: the named mode for the lanes, no exception raised

// Runs the lanes with the rounding of `imm` (bits 1:0, or the current mode
// when bit 2 is set), every exception masked, and the caller's environment
// (mode, masks, flags) restored after. The lanes go through volatile
// storage so that no operation can move outside the mode change.
class ExplicitRounding {
 public:
  explicit ExplicitRounding(int imm) {
    static const int kModes[4] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    const int mode = (imm & 4) ? std::fegetround() : kModes[imm & 3];
    std::feholdexcept(&env_);
    std::fesetround(mode);
  }
  ~ExplicitRounding() { std::fesetenv(&env_); }
  ExplicitRounding(const ExplicitRounding &) = delete;
  ExplicitRounding &operator=(const ExplicitRounding &) = delete;

 private:
  std::fenv_t env_;
};

inline simde__m512 mm512_add_round_ps(simde__m512 a, simde__m512 b, int imm) {
  const simde__m512_private x = simde__m512_to_private(a), y = simde__m512_to_private(b);
  simde__m512_private r;
  {
    ExplicitRounding rounding(imm);
    for (int i = 0; i < 16; ++i) {
      volatile float u = x.f32[i], v = y.f32[i];
      volatile float s = u + v;
      r.f32[i] = s;
    }
  }
  return simde__m512_from_private(r);
}

// VRNDSCALEPS: round(x * 2^M) * 2^-M with M = imm[7:4], in the mode of
// imm[2:0]; NaN gives a quiet NaN, infinities and zeros themselves. (SIMDe
// 0.7.4 reads imm[3], "no exceptions", as part of the scale.)
inline simde__m512 mm512_roundscale_ps(simde__m512 a, int imm) {
  const simde__m512_private x = simde__m512_to_private(a);
  const int m = (imm >> 4) & 15;
  simde__m512_private r;
  {
    ExplicitRounding rounding(imm);
    for (int i = 0; i < 16; ++i) {
      volatile float v = x.f32[i];
      if (std::isnan(v)) {
        volatile float quiet = v + v;
        r.f32[i] = quiet;
      } else if (std::fabs(v) >= std::ldexp(1.0f, 23 - m)) {
        r.f32[i] = v;  // whole at this scale already (and infinities)
      } else {
        volatile float whole = std::nearbyint(std::ldexp(v, m));
        volatile float back = std::ldexp(whole, -m);
        r.f32[i] = back;
      }
    }
  }
  return simde__m512_from_private(r);
}

}  // namespace
}  // namespace pixkit::emulation

#endif  // PIXKIT_TESTS_EMULATION_AVX512_SHIMS_H
