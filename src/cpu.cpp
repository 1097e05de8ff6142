// What this CPU and its operating system provide, and the kernel sets read
// off the list in rgb_kernel_sets.def.
//
// The CPU is asked directly (CPUID, and XGETBV for the register state the
// OS saves), so nothing here depends on state set up by constructors: the
// answer is valid inside an ifunc resolver, which runs while the library is
// being relocated, and no writable data is kept.
#include "rgb_kernel_sets.h"

#if defined(PIXKIT_X86_KERNELS)
#include <cpuid.h>
#endif

namespace pixkit::detail {

PIXKIT_NO_SANITIZE CpuFeatures cpu_features() {
  CpuFeatures f;
#if defined(PIXKIT_X86_KERNELS)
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
#endif
  // A test build's emulated set (none in a normal build).
  for (const KernelSet &set : kKernelSets)
    if (set.kernels == kEmulatedKernels) {
      f.leaf1_ecx |= set.needs.leaf1_ecx;
      f.leaf1_edx |= set.needs.leaf1_edx;
      f.leaf7_ebx |= set.needs.leaf7_ebx;
      f.leaf7_ecx |= set.needs.leaf7_ecx;
      f.xcr0 |= set.needs.xcr0;
    }
  return f;
}

PIXKIT_NO_SANITIZE const RgbKernels &best_kernels() {
  return *kKernelSets[best_kernel_set(cpu_features())].kernels;
}

KernelSetList runnable_kernel_sets() {
  const CpuFeatures cpu = cpu_features();
  KernelSetList list{};
  for (std::size_t i = kKernelSetCount; i-- > 0;)
    if (cpu.covers(kKernelSets[i].needs)) list.sets[list.count++] = kKernelSets[i].kernels;
  return list;
}

}  // namespace pixkit::detail
