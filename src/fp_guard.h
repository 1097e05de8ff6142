// Floating-point state for one library call: round to nearest, every
// exception masked, no flush-to-zero, whatever the caller had set. When the
// guard goes out of scope the caller's whole state is back as it was: the
// control bits and the sticky status flags, so a call neither raises nor
// clears a flag the caller can see. Which flags the library raises inside
// is an implementation detail (it differs between kernel sets).
//
// The arithmetic to guard must run out of line (a noinline function called
// inside the guard's scope), so that the compiler cannot move any of it
// ahead of the switch.
//
// One section per platform, chosen here; a platform with a state register
// of its own adds a branch and a section with its own FpGuard.
#ifndef PIXKIT_FP_GUARD_H
#define PIXKIT_FP_GUARD_H

#if defined(__SSE2_MATH__) || defined(__x86_64__)
#define PIXKIT_FP_GUARD_MXCSR 1
#include <immintrin.h>
#elif defined(__aarch64__)
#define PIXKIT_FP_GUARD_FPCR 1
#include <cstdint>
#else
#define PIXKIT_FP_GUARD_FENV 1
#include <cfenv>
#endif

namespace pixkit::detail {

#if defined(PIXKIT_FP_GUARD_MXCSR)
// x86 with SSE arithmetic: all double and float work runs in SSE registers,
// so MXCSR is the whole state. It is read once, set to the default only when
// its control bits differ, and written back once at the end, which also
// drops whatever flags the call raised. Reading MXCSR waits for the flags
// of every instruction in flight and costs several times a write (about
// 4 ns against under 1 ns on the machine this was measured on), so a second
// read to skip the write when nothing changed would cost more than it saves.
class FpGuard {
 public:
  FpGuard() : saved_(_mm_getcsr()) {
    if ((saved_ & ~kFlagBits) != kDefault) _mm_setcsr(kDefault);
  }
  ~FpGuard() { _mm_setcsr(saved_); }
  FpGuard(const FpGuard &) = delete;
  FpGuard &operator=(const FpGuard &) = delete;

 private:
  static constexpr unsigned kDefault = 0x1F80;  // all masked, nearest, no FTZ/DAZ
  static constexpr unsigned kFlagBits = 0x3F;   // sticky exception flags
  unsigned saved_;
};
#endif  // PIXKIT_FP_GUARD_MXCSR

#if defined(PIXKIT_FP_GUARD_FPCR)
// aarch64: FPCR holds the controls, FPSR the sticky flags. Every control
// this code depends on reads 0 when clear: rounding mode (0 = nearest),
// flush-to-zero of single/double (FZ) and half precision (FZ16), default
// NaN (DN), the trap enables, and the alternate handling of FEAT_AFP (AH,
// FIZ, NEP), which changes FMIN/FMAX, NaN results and flushing. So the
// guard runs with FPCR = 0, written only when the caller's differs, and
// writes the caller's FPSR back at the end, which drops the flags the call
// raised and keeps the caller's own. As on x86, one write costs less than
// a second read to skip it.
class FpGuard {
 public:
  FpGuard() : fpcr_(read_fpcr()), fpsr_(read_fpsr()) {
    if (fpcr_ != 0) write_fpcr(0);
  }
  ~FpGuard() {
    write_fpsr(fpsr_);
    if (fpcr_ != 0) write_fpcr(fpcr_);
  }
  FpGuard(const FpGuard &) = delete;
  FpGuard &operator=(const FpGuard &) = delete;

 private:
  static std::uint64_t read_fpcr() {
    std::uint64_t v;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(v));
    return v;
  }
  static std::uint64_t read_fpsr() {
    std::uint64_t v;
    __asm__ __volatile__("mrs %0, fpsr" : "=r"(v));
    return v;
  }
  static void write_fpcr(std::uint64_t v) {
    __asm__ __volatile__("msr fpcr, %0" : : "r"(v) : "memory");
  }
  static void write_fpsr(std::uint64_t v) {
    __asm__ __volatile__("msr fpsr, %0" : : "r"(v) : "memory");
  }
  std::uint64_t fpcr_, fpsr_;
};
#endif  // PIXKIT_FP_GUARD_FPCR

#if defined(PIXKIT_FP_GUARD_FENV)
// Any other platform: the C library's environment. feholdexcept saves the
// whole environment, clears the flags and masks every trap; fesetenv puts
// the saved environment back, flags included.
class FpGuard {
 public:
  FpGuard() {
    std::feholdexcept(&saved_);
    std::fesetround(FE_TONEAREST);
  }
  ~FpGuard() { std::fesetenv(&saved_); }
  FpGuard(const FpGuard &) = delete;
  FpGuard &operator=(const FpGuard &) = delete;

 private:
  std::fenv_t saved_;
};
#endif  // PIXKIT_FP_GUARD_FENV

}  // namespace pixkit::detail

#endif  // PIXKIT_FP_GUARD_H
