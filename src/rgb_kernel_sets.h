// The list of kernel sets and what each needs from the CPU. The best set
// and the runnable sets are both read off the one list in
// rgb_kernel_sets.def; rgb.cpp binds the public conversions from it and
// cpu.cpp asks the CPU.
#ifndef PIXKIT_RGB_KERNEL_SETS_H
#define PIXKIT_RGB_KERNEL_SETS_H

#include <cstddef>
#include <cstdint>

#include "rgb_kernels.h"

namespace pixkit::detail {

// CPU features as the CPU reports them: the feature bits of CPUID leaf 1
// (ECX, EDX) and leaf 7 subleaf 0 (EBX, ECX), and the state components that
// XCR0 shows the operating system saves on a context switch. A kernel set
// names the bits it needs in the same form; all zero elsewhere than x86.
struct CpuFeatures {
  std::uint32_t leaf1_ecx = 0, leaf1_edx = 0, leaf7_ebx = 0, leaf7_ecx = 0, xcr0 = 0;

  // True when every feature of `need` is present here.
  PIXKIT_NO_SANITIZE constexpr bool covers(const CpuFeatures &need) const {
    return (leaf1_ecx & need.leaf1_ecx) == need.leaf1_ecx &&
           (leaf1_edx & need.leaf1_edx) == need.leaf1_edx &&
           (leaf7_ebx & need.leaf7_ebx) == need.leaf7_ebx &&
           (leaf7_ecx & need.leaf7_ecx) == need.leaf7_ecx && (xcr0 & need.xcr0) == need.xcr0;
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

// One entry of the list: a table and what it needs.
struct KernelSet {
  const RgbKernels *kernels;
  CpuFeatures needs;
};

// Every compiled set, fastest first.
#define PIXKIT_KERNEL_SET(table, ...) KernelSet{&table, CpuFeatures __VA_ARGS__},
inline constexpr KernelSet kKernelSets[] = {
#include "rgb_kernel_sets.def"
};
#undef PIXKIT_KERNEL_SET
inline constexpr std::size_t kKernelSetCount = sizeof kKernelSets / sizeof kKernelSets[0];
static_assert(kKernelSetCount <= kMaxKernelSets, "raise kMaxKernelSets in rgb_kernels.h");
static_assert(kKernelSets[kKernelSetCount - 1].kernels == &kScalarKernels &&
                  CpuFeatures{}.covers(kKernelSets[kKernelSetCount - 1].needs),
              "the scalar set, which needs nothing, comes last");

// What this CPU and operating system provide, asked directly each time
// (CPUID and XGETBV): valid inside an ifunc resolver, keeps no state.
PIXKIT_NO_SANITIZE CpuFeatures cpu_features();

// The position in kKernelSets of the first set that `cpu` can run (the
// scalar set needs nothing, so there always is one).
PIXKIT_NO_SANITIZE constexpr std::size_t best_kernel_set(const CpuFeatures &cpu) {
  std::size_t i = 0;
  while (i + 1 < kKernelSetCount && !cpu.covers(kKernelSets[i].needs)) ++i;
  return i;
}

// A test build may compile one set against portable emulations of its
// intrinsics (tests/emulation/); the CPU query then reports that set's
// features as present, so that it is chosen and tested. Never in a library
// that is installed.
#if defined(PIXKIT_EMULATED_KERNELS)
inline constexpr const RgbKernels *kEmulatedKernels = &PIXKIT_EMULATED_KERNELS;
#else
inline constexpr const RgbKernels *kEmulatedKernels = nullptr;
#endif

}  // namespace pixkit::detail

#endif  // PIXKIT_RGB_KERNEL_SETS_H
