// x86 (64- and 32-bit, Linux and Windows): what the library needs to know
// about the CPU outside the kernel files. The CPUID feature bits and the
// register state the operating system saves, their query, the list lines of
// the x86 kernel sets, MXCSR as the floating-point state, and the fence that
// orders streaming stores. Included through arch.h.
#ifndef PIXKIT_ARCH_X86_H
#define PIXKIT_ARCH_X86_H

#if !defined(__x86_64__) && !defined(__i386__)
#error "arch_x86.h is for x86 targets: CMakeLists.txt chose it from CMAKE_SYSTEM_PROCESSOR"
#endif

#include <cpuid.h>
#include <immintrin.h>

#include <cstdint>

#include "load_time.h"

namespace pixkit::detail {

// The feature bits of CPUID leaf 1 (ECX, EDX) and leaf 7 subleaf 0 (EBX,
// ECX), and the state components that XCR0 shows the operating system
// saves on a context switch.
struct CpuFeatures {
  std::uint32_t leaf1_ecx = 0, leaf1_edx = 0, leaf7_ebx = 0, leaf7_ecx = 0, xcr0 = 0;

  // True when every feature of `need` is present here.
  PIXKIT_NO_SANITIZE constexpr bool covers(const CpuFeatures &need) const {
    return (leaf1_ecx & need.leaf1_ecx) == need.leaf1_ecx &&
           (leaf1_edx & need.leaf1_edx) == need.leaf1_edx &&
           (leaf7_ebx & need.leaf7_ebx) == need.leaf7_ebx &&
           (leaf7_ecx & need.leaf7_ecx) == need.leaf7_ecx && (xcr0 & need.xcr0) == need.xcr0;
  }
  // Adds every feature of `more`.
  PIXKIT_NO_SANITIZE constexpr void add(const CpuFeatures &more) {
    leaf1_ecx |= more.leaf1_ecx;
    leaf1_edx |= more.leaf1_edx;
    leaf7_ebx |= more.leaf7_ebx;
    leaf7_ecx |= more.leaf7_ecx;
    xcr0 |= more.xcr0;
  }
};

// CPUID feature bits (Intel SDM vol. 2A, CPUID; the same on AMD).
// Leaf 1 ECX:
inline constexpr std::uint32_t kCpuidSse3 = 1u << 0;
inline constexpr std::uint32_t kCpuidSsse3 = 1u << 9;
inline constexpr std::uint32_t kCpuidFma = 1u << 12;
inline constexpr std::uint32_t kCpuidSse41 = 1u << 19;
inline constexpr std::uint32_t kCpuidSse42 = 1u << 20;
inline constexpr std::uint32_t kCpuidOsxsave = 1u << 27;  // XGETBV usable
inline constexpr std::uint32_t kCpuidAvx = 1u << 28;
// Leaf 1 EDX:
inline constexpr std::uint32_t kCpuidSse2 = 1u << 26;
// Leaf 7 subleaf 0 EBX:
inline constexpr std::uint32_t kCpuidAvx2 = 1u << 5;
inline constexpr std::uint32_t kCpuidAvx512f = 1u << 16;
inline constexpr std::uint32_t kCpuidAvx512dq = 1u << 17;
inline constexpr std::uint32_t kCpuidAvx512bw = 1u << 30;
inline constexpr std::uint32_t kCpuidAvx512vl = 1u << 31;
// XCR0 state components:
inline constexpr std::uint32_t kXcr0Sse = 1u << 1;     // XMM registers
inline constexpr std::uint32_t kXcr0Avx = 1u << 2;     // upper halves of YMM
inline constexpr std::uint32_t kXcr0Avx512 = 7u << 5;  // opmask, upper ZMM, ZMM16-31

// CPUID, and XGETBV for the register state the OS saves. Called only by
// cpu_features() (rgb_kernel_choice.cpp, built without instrumentation: the
// helpers of <cpuid.h> do not take this function's attributes).
PIXKIT_NO_SANITIZE inline CpuFeatures native_cpu_features() {
  CpuFeatures f;
  unsigned a, b, c, d;
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    f.leaf1_ecx = c;
    f.leaf1_edx = d;
    // XCR0 can be read only when the OS has enabled XSAVE (OSXSAVE).
    if (c & kCpuidOsxsave) {
      unsigned xcr0_lo, xcr0_hi;
      __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
      f.xcr0 = xcr0_lo;
    }
  }
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
    f.leaf7_ebx = b;
    f.leaf7_ecx = c;
  }
  return f;
}

// The x86 kernel sets, fastest first, each with what it needs
// (rgb_kernel_sets.h lists them before the scalar set).
#define PIXKIT_ARCH_KERNEL_SETS(SET)                                                               \
  SET(kAvx512Kernels,                                                                              \
      {.leaf1_ecx = kCpuidOsxsave | kCpuidAvx | kCpuidFma,                                         \
       .leaf7_ebx = kCpuidAvx2 | kCpuidAvx512f | kCpuidAvx512bw | kCpuidAvx512vl | kCpuidAvx512dq, \
       .xcr0 = kXcr0Sse | kXcr0Avx | kXcr0Avx512})                                                 \
  SET(kAvx2Kernels, {.leaf1_ecx = kCpuidOsxsave | kCpuidAvx | kCpuidFma,                           \
                     .leaf7_ebx = kCpuidAvx2,                                                      \
                     .xcr0 = kXcr0Sse | kXcr0Avx})                                                 \
  SET(kSseKernels, {.leaf1_ecx = kCpuidSsse3, .leaf1_edx = kCpuidSse2})

// The AVX2 and AVX-512 kernels write with streaming stores, which are
// weakly ordered; each public conversion fences them once on its way out.
inline void fence_streaming_stores() { _mm_sfence(); }

#if defined(__SSE2_MATH__) || defined(__x86_64__)
// With SSE arithmetic all double and float work runs in SSE registers, so
// MXCSR is the whole state (a 32-bit build with x87 arithmetic takes the
// C library's guard of fp_guard.h). It is read once, set to the default
// only when its control bits differ, and written back once at the end,
// which also drops whatever flags the call raised. Reading MXCSR waits for
// the flags of every instruction in flight and costs several times a write
// (about 4 ns against under 1 ns on the machine this was measured on), so
// a second read to skip the write when nothing changed would cost more
// than it saves.
#define PIXKIT_NATIVE_FP_GUARD 1
class NativeFpGuard {
 public:
  NativeFpGuard() : saved_(_mm_getcsr()) {
    if ((saved_ & ~kFlagBits) != kDefault) _mm_setcsr(kDefault);
  }
  ~NativeFpGuard() { _mm_setcsr(saved_); }
  NativeFpGuard(const NativeFpGuard &) = delete;
  NativeFpGuard &operator=(const NativeFpGuard &) = delete;

 private:
  static constexpr unsigned kDefault = 0x1F80;  // all masked, nearest, no FTZ/DAZ
  static constexpr unsigned kFlagBits = 0x3F;   // sticky exception flags
  unsigned saved_;
};
#endif

}  // namespace pixkit::detail

#endif  // PIXKIT_ARCH_X86_H
