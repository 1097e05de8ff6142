// The kernel choice: what this CPU and its operating system provide, and
// the best and the runnable sets of the list in rgb_kernel_sets.h.
//
// The CPU is asked directly (native_cpu_features() of the architecture's
// header: on x86 CPUID, and XGETBV for the register state the OS saves; on
// aarch64 and riscv64 Linux the kernel's hardware capability words), so
// nothing here depends on state set up by constructors: the answer is valid
// inside an ifunc resolver, which runs while the library is being
// relocated, and no writable data is kept.
#include "rgb_kernel_sets.h"

namespace pixkit::detail {

PIXKIT_NO_SANITIZE CpuFeatures cpu_features() {
  CpuFeatures f = native_cpu_features();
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
