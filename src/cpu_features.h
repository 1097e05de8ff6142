// What a CPU and its operating system provide, in the form the CPU reports
// it, one type per architecture: a kernel set names what it needs in the
// same type (rgb_kernel_sets.def), and `covers` compares the two. A set
// family on another architecture adds its own CpuFeatures here and its
// query in rgb_kernel_choice.cpp.
#ifndef PIXKIT_CPU_FEATURES_H
#define PIXKIT_CPU_FEATURES_H

#include <cstdint>

#include "load_time.h"

#if defined(__x86_64__) || defined(__i386__)
// The x86 vector sets are compiled (see rgb_kernel_sets.def).
#define PIXKIT_X86_KERNELS 1
#elif defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The NEON set is compiled (rgb_neon.cpp; its lane reinterpretations are
// for little-endian lanes, and CMakeLists.txt adds it for aarch64 only).
#define PIXKIT_NEON_KERNELS 1
#endif

namespace pixkit::detail {

#if defined(__x86_64__) || defined(__i386__)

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

#elif defined(__aarch64__)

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

#else

// No vector set: nothing to ask.
struct CpuFeatures {
  PIXKIT_NO_SANITIZE constexpr bool covers(const CpuFeatures &) const { return true; }
  PIXKIT_NO_SANITIZE constexpr void add(const CpuFeatures &) {}
};

#endif

// What this CPU and operating system provide, asked directly each time
// (on x86 CPUID and XGETBV): valid inside an ifunc resolver, keeps no
// state. Defined in rgb_kernel_choice.cpp.
PIXKIT_NO_SANITIZE CpuFeatures cpu_features();

}  // namespace pixkit::detail

#endif  // PIXKIT_CPU_FEATURES_H
