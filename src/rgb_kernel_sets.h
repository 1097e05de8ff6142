// The kernel sets and the choice between them. A kernel set is a kernel
// table (rgb_kernels.h) with what it needs from the CPU, a CpuFeatures of
// the architecture (arch.h); kKernelSets is the list of sets, fastest
// first: the architecture's vector sets, then the scalar set. The best set
// and the runnable sets are both chosen from it (rgb_kernel_choice.cpp);
// rgb_binding.h binds the public conversions to the best one.
#ifndef PIXKIT_RGB_KERNEL_SETS_H
#define PIXKIT_RGB_KERNEL_SETS_H

#include <cstddef>

#include "arch.h"
#include "load_time.h"
#include "rgb_kernels.h"

namespace pixkit::detail {

// The kernel sets, fastest first: the first one the CPU and the operating
// system can run is the one the public conversions use. One line per set,
// SET(table, what the set needs): the table is a KernelTable defined in the
// set's own file (rgb_<set>.cpp, registered in CMakeLists.txt), the needs a
// CpuFeatures. The scalar set needs nothing and comes last.
#define PIXKIT_KERNEL_SETS(SET) PIXKIT_ARCH_KERNEL_SETS(SET) SET(kScalarKernels, {})

// The table of every set, each defined in the set's own file.
#define PIXKIT_DECLARE_TABLE_(table, ...) extern const KernelTable table;
PIXKIT_KERNEL_SETS(PIXKIT_DECLARE_TABLE_)
#undef PIXKIT_DECLARE_TABLE_

// One entry of the list: a table and what it needs.
struct KernelSet {
  const KernelTable *table;
  CpuFeatures needs;
};

// Every compiled set, fastest first.
#define PIXKIT_KERNEL_SET_ENTRY_(table, ...) KernelSet{&table, CpuFeatures __VA_ARGS__},
inline constexpr KernelSet kKernelSets[] = {PIXKIT_KERNEL_SETS(PIXKIT_KERNEL_SET_ENTRY_)};
#undef PIXKIT_KERNEL_SET_ENTRY_
inline constexpr std::size_t kKernelSetCount = sizeof kKernelSets / sizeof kKernelSets[0];
inline constexpr std::size_t kMaxKernelSets = 8;
static_assert(kKernelSetCount <= kMaxKernelSets, "raise kMaxKernelSets");
static_assert(kKernelSets[kKernelSetCount - 1].table == &kScalarKernels &&
                  CpuFeatures{}.covers(kKernelSets[kKernelSetCount - 1].needs),
              "the scalar set, which needs nothing, comes last");

// What this CPU and operating system provide, asked directly each time
// (native_cpu_features(), plus a test build's emulated set): valid inside
// an ifunc resolver, keeps no state.
PIXKIT_NO_SANITIZE CpuFeatures cpu_features();

// The position in kKernelSets of the first set that `cpu` can run (the
// scalar set needs nothing, so there always is one).
PIXKIT_NO_SANITIZE constexpr std::size_t best_kernel_set(const CpuFeatures &cpu) {
  std::size_t i = 0;
  while (i + 1 < kKernelSetCount && !cpu.covers(kKernelSets[i].needs)) ++i;
  return i;
}

// The table of the fastest set this CPU and operating system can run. It
// asks the CPU each time, so it is meant for the one-time choice of the
// public functions (rgb_binding.h), not for a hot path.
PIXKIT_NO_SANITIZE const KernelTable &best_table();

// The tables of every set this CPU can run, slowest first: the scalar set
// first, the best set last (for the tests and the benchmarks).
struct RunnableTables {
  const KernelTable *tables[kMaxKernelSets];
  std::size_t count;
  const KernelTable *const *begin() const { return tables; }
  const KernelTable *const *end() const { return tables + count; }
};
RunnableTables runnable_tables();

// A test build may compile one set against portable emulations of its
// intrinsics (tests/emulation/emulate.cmake); the CPU query then reports
// that set's needs as present, so that it is chosen and tested. Never in a
// library that is installed.
#if defined(PIXKIT_EMULATED_KERNELS)
inline constexpr const KernelTable *kEmulatedTable = &PIXKIT_EMULATED_KERNELS;
#else
inline constexpr const KernelTable *kEmulatedTable = nullptr;
#endif

}  // namespace pixkit::detail

#endif  // PIXKIT_RGB_KERNEL_SETS_H
