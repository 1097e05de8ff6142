// riscv64: what the library needs to know about the CPU outside the kernel
// files. The hardware capability word and its query, the list line of the
// RVV set, fcsr as the floating-point state. No set streams its stores, so
// there is nothing to fence. Included through arch.h.
#ifndef PIXKIT_ARCH_RISCV64_H
#define PIXKIT_ARCH_RISCV64_H

#if !defined(__riscv) || __riscv_xlen != 64
#error "arch_riscv64.h is for riscv64 targets: CMakeLists.txt chose it from CMAKE_SYSTEM_PROCESSOR"
#endif

#include <cstdint>

#if defined(__linux__)
#include <sys/auxv.h>
#endif

#include "load_time.h"

namespace pixkit::detail {

// The hardware capability word the Linux kernel reports (AT_HWCAP): one bit
// per single-letter extension, bit 'X' - 'A' for extension X. Zero
// elsewhere.
struct CpuFeatures {
  std::uint64_t hwcap = 0;

  PIXKIT_NO_SANITIZE constexpr bool covers(const CpuFeatures &need) const {
    return (hwcap & need.hwcap) == need.hwcap;
  }
  PIXKIT_NO_SANITIZE constexpr void add(const CpuFeatures &more) { hwcap |= more.hwcap; }
};

// The vector extension, V (RVV 1.0): the kernel reports it only when it
// also saves and restores the vector registers.
inline constexpr std::uint64_t kHwcapV = std::uint64_t{1} << ('V' - 'A');

// The kernel's capability word (called only by cpu_features(),
// rgb_kernel_choice.cpp).
PIXKIT_NO_SANITIZE inline CpuFeatures native_cpu_features() {
  CpuFeatures f;
#if defined(__linux__)
  f.hwcap = getauxval(AT_HWCAP);
#endif
  return f;
}

// The RVV set needs V; the rest of the library is built for rv64gc.
#define PIXKIT_ARCH_KERNEL_SETS(SET) SET(kRvvKernels, {.hwcap = kHwcapV})

inline void fence_streaming_stores() {}

// fcsr holds the rounding mode (frm, bits 5..7, 0 = nearest, ties to even)
// and the sticky flags (fflags, bits 0..4); RISC-V has no trap enables and
// no flush-to-zero, and the vector unit uses the same frm and fflags. So
// the guard runs with frm = 0, written only when the caller's differs, and
// writes the caller's whole fcsr back at the end, which restores the mode
// and drops the flags the call raised while keeping the caller's own.
#define PIXKIT_NATIVE_FP_GUARD 1
class NativeFpGuard {
 public:
  NativeFpGuard() : fcsr_(read_fcsr()) {
    if ((fcsr_ & kFrmMask) != 0) write_frm(0);
  }
  ~NativeFpGuard() { write_fcsr(fcsr_); }
  NativeFpGuard(const NativeFpGuard &) = delete;
  NativeFpGuard &operator=(const NativeFpGuard &) = delete;

 private:
  static constexpr std::uint64_t kFrmMask = 0xe0;
  static std::uint64_t read_fcsr() {
    std::uint64_t v;
    __asm__ __volatile__("frcsr %0" : "=r"(v));
    return v;
  }
  static void write_fcsr(std::uint64_t v) { __asm__ __volatile__("fscsr %0" : : "r"(v) : "memory"); }
  static void write_frm(std::uint64_t v) { __asm__ __volatile__("fsrm %0" : : "r"(v) : "memory"); }
  std::uint64_t fcsr_;
};

}  // namespace pixkit::detail

#endif  // PIXKIT_ARCH_RISCV64_H
