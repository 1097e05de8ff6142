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
// An architecture with a state register of its own guards it directly
// (NativeFpGuard of its header, arch.h: MXCSR on x86 with SSE arithmetic,
// FPCR and FPSR on aarch64, fcsr on riscv64); any other uses the C
// library's environment.
#ifndef PIXKIT_FP_GUARD_H
#define PIXKIT_FP_GUARD_H

#include "arch.h"

#if !defined(PIXKIT_NATIVE_FP_GUARD)
#include <cfenv>
#endif

namespace pixkit::detail {

#if defined(PIXKIT_NATIVE_FP_GUARD)
using FpGuard = NativeFpGuard;
#else
// The C library's environment: feholdexcept saves the whole environment,
// clears the flags and masks every trap; fesetenv puts the saved
// environment back, flags included.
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
#endif

}  // namespace pixkit::detail

#endif  // PIXKIT_FP_GUARD_H
