// Which kernel sets this CPU and its operating system can run.
//
// The CPU is asked directly (CPUID, and XGETBV for the register state the
// OS saves), so nothing here depends on state set up by constructors: the
// answer is valid inside an ifunc resolver, which runs while the library is
// being relocated, and no writable data is kept.
#include "rgb_kernels.h"

#if defined(PIXKIT_X86_KERNELS)
#include <cpuid.h>
#endif

namespace pixkit::detail {
namespace {

#if defined(PIXKIT_X86_KERNELS)
struct CpuFeatures {
  bool avx2_fma;  // AVX2, FMA, and the OS saves the YMM state
  bool avx512;    // AVX-512 F/BW/VL/DQ, and the OS saves the ZMM state
};

PIXKIT_NO_SANITIZE CpuFeatures cpu_features() {
  CpuFeatures f{false, false};
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
  const bool osxsave = c & bit_OSXSAVE, avx = c & bit_AVX, fma = c & bit_FMA;
  if (!osxsave || !avx) return f;
  unsigned xcr0_lo, xcr0_hi;
  __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  const bool ymm_saved = (xcr0_lo & 0x06) == 0x06;  // SSE and AVX state
  const bool zmm_saved = (xcr0_lo & 0xE6) == 0xE6;  // plus opmask and ZMM state
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return f;
  f.avx2_fma = ymm_saved && fma && (b & bit_AVX2);
  f.avx512 = f.avx2_fma && zmm_saved && (b & bit_AVX512F) && (b & bit_AVX512BW) &&
             (b & bit_AVX512VL) && (b & bit_AVX512DQ);
  return f;
}
#endif

}  // namespace

PIXKIT_NO_SANITIZE const RgbKernels &best_kernels() {
#if defined(PIXKIT_X86_KERNELS)
  const CpuFeatures f = cpu_features();
  if (f.avx512) return kAvx512Kernels;
  if (f.avx2_fma) return kAvx2Kernels;
#elif defined(PIXKIT_NEON_KERNELS)
  return kNeonKernels;
#endif
  return kScalarKernels;
}

KernelSetList runnable_kernel_sets() {
#if defined(PIXKIT_X86_KERNELS)
  static const RgbKernels *const all[] = {&kScalarKernels, &kAvx2Kernels, &kAvx512Kernels};
  const CpuFeatures f = cpu_features();
  return {all, f.avx512 ? 3u : f.avx2_fma ? 2u : 1u};
#elif defined(PIXKIT_NEON_KERNELS)
  static const RgbKernels *const all[] = {&kScalarKernels, &kNeonKernels};
  return {all, 2};
#else
  static const RgbKernels *const all[] = {&kScalarKernels};
  return {all, 1};
#endif
}

}  // namespace pixkit::detail
