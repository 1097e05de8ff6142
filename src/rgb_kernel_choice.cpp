// The kernel choice: what this CPU and its operating system provide, and
// the best and the runnable sets of the list in rgb_kernel_sets.def.
//
// The CPU is asked directly (x86: CPUID, and XGETBV for the register state
// the OS saves; aarch64 Linux: the kernel's hardware capability words), so
// nothing here depends on state set up by constructors: the answer is valid
// inside an ifunc resolver, which runs while the library is being
// relocated, and no writable data is kept.
#include "rgb_kernel_sets.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#elif defined(__aarch64__) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace pixkit::detail {

PIXKIT_NO_SANITIZE CpuFeatures cpu_features() {
  CpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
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
#elif defined(__aarch64__) && defined(__linux__)
  f.hwcap = getauxval(AT_HWCAP);
  f.hwcap2 = getauxval(AT_HWCAP2);
#endif
  // A test build's emulated set (none in a normal build).
  for (const KernelSet &set : kKernelSets)
    if (set.table == kEmulatedTable) f.add(set.needs);
  return f;
}

PIXKIT_NO_SANITIZE const KernelTable &best_table() {
  return *kKernelSets[best_kernel_set(cpu_features())].table;
}

RunnableTables runnable_tables() {
  const CpuFeatures cpu = cpu_features();
  RunnableTables list{};
  for (std::size_t i = kKernelSetCount; i-- > 0;)
    if (cpu.covers(kKernelSets[i].needs)) list.tables[list.count++] = kKernelSets[i].table;
  return list;
}

}  // namespace pixkit::detail
