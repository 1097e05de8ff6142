// Test helpers for the floating-point environment.
#ifndef PIXKIT_TESTS_FP_ENV_H
#define PIXKIT_TESTS_FP_ENV_H

#include <cfenv>
#include <cstdint>
#include <cstring>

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
