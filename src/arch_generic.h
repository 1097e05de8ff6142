// Any architecture without a file of its own: no vector set (the scalar set
// runs), nothing to ask the CPU, the C library's floating-point guard of
// fp_guard.h, nothing to fence. Included through arch.h.
#ifndef PIXKIT_ARCH_GENERIC_H
#define PIXKIT_ARCH_GENERIC_H

#include "load_time.h"

namespace pixkit::detail {

struct CpuFeatures {
  PIXKIT_NO_SANITIZE constexpr bool covers(const CpuFeatures &) const { return true; }
  PIXKIT_NO_SANITIZE constexpr void add(const CpuFeatures &) {}
};

PIXKIT_NO_SANITIZE inline CpuFeatures native_cpu_features() { return {}; }

#define PIXKIT_ARCH_KERNEL_SETS(SET)

inline void fence_streaming_stores() {}

}  // namespace pixkit::detail

#endif  // PIXKIT_ARCH_GENERIC_H
