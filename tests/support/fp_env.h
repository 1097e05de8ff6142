// Test helpers for the floating-point environment.
#ifndef PIXKIT_TESTS_FP_ENV_H
#define PIXKIT_TESTS_FP_ENV_H

#include <cfenv>
#include <cstdint>
#include <cstring>
#if defined(__SSE2_MATH__) || defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pixkit::test {

inline constexpr int kRoundingModes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};

inline const char *rounding_name(int mode) {
  switch (mode) {
    case FE_TONEAREST: return "nearest";
    case FE_DOWNWARD: return "downward";
    case FE_UPWARD: return "upward";
    case FE_TOWARDZERO: return "toward zero";
  }
  return "?";
}

// Sets a rounding mode for its lifetime and restores round-to-nearest.
class ScopedRounding {
 public:
  explicit ScopedRounding(int mode) { std::fesetround(mode); }
  ~ScopedRounding() { std::fesetround(FE_TONEAREST); }
};

// Unmasks every floating-point exception for its lifetime (glibc), so that
// any invalid operation, overflow or division traps with SIGFPE.
class ScopedTraps {
 public:
  ScopedTraps() {
    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_ALL_EXCEPT);
  }
  ~ScopedTraps() {
    fedisableexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
  }
};

// The caller-visible floating-point state: rounding mode, unmasked traps,
// raised flags and, on x86, the whole of MXCSR (flush-to-zero and
// denormals-are-zero included). A library call must leave it unchanged.
struct FpState {
  int rounding, traps, flags;
  unsigned mxcsr;  // 0 where there is none
  bool operator==(const FpState &) const = default;
};

inline FpState fp_state() {
  unsigned mxcsr = 0;
#if defined(__SSE2_MATH__) || defined(__x86_64__)
  mxcsr = _mm_getcsr();
#endif
  return {std::fegetround(), fegetexcept(), std::fetestexcept(FE_ALL_EXCEPT), mxcsr};
}

// A floating-point setting a caller may have, applied by FpSettingScope.
struct FpSetting {
  const char *name;
  int rounding;
  bool traps;    // every exception unmasked
  bool ftz_daz;  // flush-to-zero and denormals-are-zero (x86 only)
  int flags;     // the flags raised beforehand (never with traps: a raised
                 // x87 flag would trap at the next x87 instruction)
};

inline constexpr FpSetting kFpSettings[] = {
    {"nearest", FE_TONEAREST, false, false, 0},
    // Inexact raised: the usual state of a program that has computed anything.
    {"nearest, inexact raised", FE_TONEAREST, false, false, FE_INEXACT},
    {"nearest, every flag raised", FE_TONEAREST, false, false, FE_ALL_EXCEPT},
    {"downward", FE_DOWNWARD, false, false, 0},
    {"downward, inexact raised", FE_DOWNWARD, false, false, FE_INEXACT},
    {"upward, every flag raised", FE_UPWARD, false, false, FE_ALL_EXCEPT},
    {"toward zero", FE_TOWARDZERO, false, false, 0},
    {"nearest, every trap unmasked", FE_TONEAREST, true, false, 0},
    {"upward, every trap unmasked", FE_UPWARD, true, false, 0},
    {"downward, FTZ and DAZ", FE_DOWNWARD, false, true, 0},
    {"toward zero, traps unmasked, FTZ and DAZ", FE_TOWARDZERO, true, true, 0},
};

// Applies a setting for its lifetime; back to the default afterwards
// (nearest, traps masked, flags clear, no FTZ/DAZ).
class FpSettingScope {
 public:
  explicit FpSettingScope(const FpSetting &s) {
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(s.rounding);
    if (s.flags != 0) std::feraiseexcept(s.flags);
#if defined(__SSE2_MATH__) || defined(__x86_64__)
    if (s.ftz_daz) _mm_setcsr(_mm_getcsr() | 0x8040u);
#endif
    if (s.traps) feenableexcept(FE_ALL_EXCEPT);
  }
  ~FpSettingScope() {
    fedisableexcept(FE_ALL_EXCEPT);
#if defined(__SSE2_MATH__) || defined(__x86_64__)
    _mm_setcsr(_mm_getcsr() & ~0x8040u);
#endif
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
  }
  FpSettingScope(const FpSettingScope &) = delete;
  FpSettingScope &operator=(const FpSettingScope &) = delete;
};

inline std::uint32_t bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

inline float from_bits(std::uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

inline std::uint64_t bits(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

}  // namespace pixkit::test

#endif  // PIXKIT_TESTS_FP_ENV_H
