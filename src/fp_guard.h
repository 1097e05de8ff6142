// Floating-point environment for one conversion call: round to nearest,
// every exception masked, no flush-to-zero, whatever the caller had set.
// The caller's state comes back when the guard goes out of scope.
#ifndef PIXKIT_FP_GUARD_H
#define PIXKIT_FP_GUARD_H

#if defined(__SSE2_MATH__) || defined(__x86_64__)
#include <immintrin.h>
#define PIXKIT_FP_GUARD_MXCSR 1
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
