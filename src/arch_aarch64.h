// aarch64: what the library needs to know about the CPU outside the kernel
// files. The hardware capability words and their query, the list line of the
// NEON set, FPCR and FPSR as the floating-point state. No set streams its
// stores, so there is nothing to fence. Included through arch.h.
#ifndef PIXKIT_ARCH_AARCH64_H
#define PIXKIT_ARCH_AARCH64_H

#if !defined(__aarch64__)
#error "arch_aarch64.h is for aarch64 targets: CMakeLists.txt chose it from CMAKE_SYSTEM_PROCESSOR"
#endif

#include <cstdint>

#if defined(__linux__)
#include <sys/auxv.h>
#endif

#include "load_time.h"

namespace pixkit::detail {

// The hardware capability words the Linux kernel reports (AT_HWCAP and
// AT_HWCAP2, the HWCAP_* and HWCAP2_* bits of <asm/hwcap.h>): zero
// elsewhere. Advanced SIMD needs no bit; a set for SVE, say, would name
// HWCAP_SVE.
struct CpuFeatures {
  std::uint64_t hwcap = 0, hwcap2 = 0;

  PIXKIT_NO_SANITIZE constexpr bool covers(const CpuFeatures &need) const {
    return (hwcap & need.hwcap) == need.hwcap && (hwcap2 & need.hwcap2) == need.hwcap2;
  }
  PIXKIT_NO_SANITIZE constexpr void add(const CpuFeatures &more) {
    hwcap |= more.hwcap;
    hwcap2 |= more.hwcap2;
  }
};

// The kernel's capability words (called only by cpu_features(),
// rgb_kernel_choice.cpp).
PIXKIT_NO_SANITIZE inline CpuFeatures native_cpu_features() {
  CpuFeatures f;
#if defined(__linux__)
  f.hwcap = getauxval(AT_HWCAP);
  f.hwcap2 = getauxval(AT_HWCAP2);
#endif
  return f;
}

// Advanced SIMD is part of every aarch64 CPU: the NEON set needs nothing to
// be asked. Its lane reinterpretations are for little-endian lanes.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define PIXKIT_ARCH_KERNEL_SETS(SET) SET(kNeonKernels, {})
#else
#define PIXKIT_ARCH_KERNEL_SETS(SET)
#endif

inline void fence_streaming_stores() {}

// FPCR holds the controls, FPSR the sticky flags. Every control this code
// depends on reads 0 when clear: rounding mode (0 = nearest), flush-to-zero
// of single/double (FZ) and half precision (FZ16), default NaN (DN), the
// trap enables, and the alternate handling of FEAT_AFP (AH, FIZ, NEP),
// which changes FMIN/FMAX, NaN results and flushing. So the guard runs with
// FPCR = 0, written only when the caller's differs, and writes the caller's
// FPSR back at the end, which drops the flags the call raised and keeps the
// caller's own. As on x86, one write costs less than a second read to skip
// it.
#define PIXKIT_NATIVE_FP_GUARD 1
class NativeFpGuard {
 public:
  NativeFpGuard() : fpcr_(read_fpcr()), fpsr_(read_fpsr()) {
    if (fpcr_ != 0) write_fpcr(0);
  }
  ~NativeFpGuard() {
    write_fpsr(fpsr_);
    if (fpcr_ != 0) write_fpcr(fpcr_);
  }
  NativeFpGuard(const NativeFpGuard &) = delete;
  NativeFpGuard &operator=(const NativeFpGuard &) = delete;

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

}  // namespace pixkit::detail

#endif  // PIXKIT_ARCH_AARCH64_H
