// Test helpers for the floating-point environment.
#ifndef PIXKIT_TESTS_FP_ENV_H
#define PIXKIT_TESTS_FP_ENV_H

#include <cfenv>
#include <cstdint>
#include <cstring>
#if defined(__SSE2_MATH__) || defined(__x86_64__)
#include <immintrin.h>
#endif

#if defined(_WIN32) && (defined(__x86_64__) || defined(__i386__))
// MinGW's C library has no trap control: these do what glibc's do on x86,
// on both the x87 control word and MXCSR, whose mask bits lie where the
// flags of <fenv.h> are (in MXCSR seven places higher). A set bit there
// masks the exception.
inline unsigned short x87_control_word() {
  unsigned short cw;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
}
inline void set_x87_control_word(unsigned short cw) {
  __asm__ __volatile__("fldcw %0" : : "m"(cw));
}
inline int fegetexcept() { return static_cast<int>(~_mm_getcsr() >> 7) & FE_ALL_EXCEPT; }
inline int feenableexcept(int excepts) {
  const int before = fegetexcept();
  excepts &= FE_ALL_EXCEPT;
  set_x87_control_word(static_cast<unsigned short>(x87_control_word() & ~excepts));
  _mm_setcsr(_mm_getcsr() & ~(static_cast<unsigned>(excepts) << 7));
  return before;
}
inline int fedisableexcept(int excepts) {
  const int before = fegetexcept();
  excepts &= FE_ALL_EXCEPT;
  set_x87_control_word(static_cast<unsigned short>(x87_control_word() | excepts));
  _mm_setcsr(_mm_getcsr() | static_cast<unsigned>(excepts) << 7);
  return before;
}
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

// Unmasks every floating-point exception for its lifetime (glibc, or the
// forms above on Windows), so that any invalid operation, overflow or
// division traps (SIGFPE; a floating-point exception on Windows).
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

#if defined(__aarch64__)
// The aarch64 control register: rounding, FZ, DN, trap enables, AH/FIZ/NEP.
inline std::uint64_t read_fpcr() {
  std::uint64_t v;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(v));
  return v;
}
inline void write_fpcr(std::uint64_t v) {
  __asm__ __volatile__("msr fpcr, %0" : : "r"(v) : "memory");
}
inline constexpr std::uint64_t kFpcrFz = 1u << 24;  // flush-to-zero
#endif

#if defined(__riscv)
// The RISC-V control and status register: rounding mode (frm, bits 5..7)
// and flags (fflags, bits 0..4). There are no trap enables (fegetexcept
// reads 0) and no flush-to-zero.
inline std::uint64_t read_fcsr() {
  std::uint64_t v;
  __asm__ __volatile__("frcsr %0" : "=r"(v));
  return v;
}
inline void write_fcsr(std::uint64_t v) { __asm__ __volatile__("fscsr %0" : : "r"(v) : "memory"); }
#endif

// The caller-visible floating-point state: rounding mode, unmasked traps,
// raised flags and the whole control register where there is one (MXCSR
// on x86, flush-to-zero and denormals-are-zero included; FPCR on aarch64;
// fcsr on RISC-V).
// A library call must leave it unchanged.
struct FpState {
  int rounding, traps, flags;
  std::uint64_t control;  // 0 where there is none
  bool operator==(const FpState &) const = default;
};

inline FpState fp_state() {
  std::uint64_t control = 0;
#if defined(__SSE2_MATH__) || defined(__x86_64__)
  control = _mm_getcsr();
#elif defined(__aarch64__)
  control = read_fpcr();
#elif defined(__riscv)
  control = read_fcsr();
#endif
  return {std::fegetround(), fegetexcept(), std::fetestexcept(FE_ALL_EXCEPT), control};
}

// A floating-point setting a caller may have, applied by FpSettingScope.
struct FpSetting {
  const char *name;
  int rounding;
  bool traps;    // every exception unmasked
  bool ftz_daz;  // flush-to-zero and denormals-are-zero (x86), FZ (aarch64)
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
#elif defined(__aarch64__)
    if (s.ftz_daz) write_fpcr(read_fpcr() | kFpcrFz);
#endif
    if (s.traps) feenableexcept(FE_ALL_EXCEPT);
  }
  ~FpSettingScope() {
    fedisableexcept(FE_ALL_EXCEPT);
#if defined(__SSE2_MATH__) || defined(__x86_64__)
    _mm_setcsr(_mm_getcsr() & ~0x8040u);
#elif defined(__aarch64__)
    write_fpcr(read_fpcr() & ~kFpcrFz);
#endif
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
  }
  FpSettingScope(const FpSettingScope &) = delete;
  FpSettingScope &operator=(const FpSettingScope &) = delete;
};

// Round to nearest with every trap masked for its lifetime, the caller's
// whole state back afterwards, flags included. MinGW's feholdexcept and
// fesetenv leave MXCSR's trap masks and flags as they are: there the masks
// are set by fedisableexcept, and MXCSR is saved and put back whole.
class DefaultFpScope {
 public:
  DefaultFpScope() {
    std::feholdexcept(&env_);
#if defined(_WIN32) && defined(__x86_64__)
    mxcsr_ = _mm_getcsr();
    fedisableexcept(FE_ALL_EXCEPT);
#endif
    std::fesetround(FE_TONEAREST);
  }
  ~DefaultFpScope() {
#if defined(_WIN32) && defined(__x86_64__)
    _mm_setcsr(mxcsr_);
#endif
    std::fesetenv(&env_);
  }
  DefaultFpScope(const DefaultFpScope &) = delete;
  DefaultFpScope &operator=(const DefaultFpScope &) = delete;

 private:
  std::fenv_t env_;
#if defined(_WIN32) && defined(__x86_64__)
  unsigned mxcsr_;
#endif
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
