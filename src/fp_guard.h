// Floating-point environment for one conversion call: round to nearest,
// every exception masked, no flush-to-zero, whatever the caller had set.
// The caller's state comes back when the guard goes out of scope.
#ifndef PIXKIT_FP_GUARD_H
#define PIXKIT_FP_GUARD_H

#if defined(__SSE2_MATH__) || defined(__x86_64__)
#include <immintrin.h>
#define PIXKIT_FP_GUARD_MXCSR 1
#elif defined(__aarch64__)
#include <cstdint>
#define PIXKIT_FP_GUARD_FPCR 1
#else
#include <cfenv>
#endif

namespace pixkit::detail {

#if defined(PIXKIT_FP_GUARD_MXCSR)
// All double and float arithmetic runs in SSE registers, so MXCSR is the
// whole environment. It is only rewritten when its control bits differ
// from the default, which keeps the common call cheap.
class FpGuard {
 public:
  FpGuard() : saved_(_mm_getcsr()) {
    if ((saved_ & ~kFlagBits) != kDefault) _mm_setcsr(kDefault);
  }
  ~FpGuard() {
    if ((saved_ & ~kFlagBits) != kDefault) _mm_setcsr(saved_);
  }
  FpGuard(const FpGuard &) = delete;
  FpGuard &operator=(const FpGuard &) = delete;

 private:
  static constexpr unsigned kDefault = 0x1F80;  // all masked, nearest, no FTZ/DAZ
  static constexpr unsigned kFlagBits = 0x3F;   // sticky exception flags
  unsigned saved_;
};
#elif defined(PIXKIT_FP_GUARD_FPCR)
// aarch64: FPCR holds the controls, FPSR the sticky flags. Every control
// this code depends on reads 0 when clear: rounding mode (0 = nearest),
// flush-to-zero of single/double (FZ) and half precision (FZ16), default
// NaN (DN), the trap enables, and the alternate handling of FEAT_AFP (AH,
// FIZ, NEP), which changes FMIN/FMAX, NaN results and flushing. So the
// guard runs with FPCR = 0, writing it only when the caller's differs,
// and puts back the caller's FPSR, so that the flags this call raises do
// not reach the caller and the caller's own flags stay set.
class FpGuard {
 public:
  FpGuard() : fpcr_(read_fpcr()), fpsr_(read_fpsr()) {
    if (fpcr_ != 0) write_fpcr(0);
  }
  ~FpGuard() {
    if (read_fpsr() != fpsr_) write_fpsr(fpsr_);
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
#else
class FpGuard {
 public:
  FpGuard() {
    std::feholdexcept(&saved_);  // saves, clears flags, masks traps
    std::fesetround(FE_TONEAREST);
  }
  ~FpGuard() { std::fesetenv(&saved_); }
  FpGuard(const FpGuard &) = delete;
  FpGuard &operator=(const FpGuard &) = delete;

 private:
  std::fenv_t saved_;
};
#endif

}  // namespace pixkit::detail

#endif  // PIXKIT_FP_GUARD_H
