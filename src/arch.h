// What differs between architectures outside the kernel files, one header
// per architecture (arch_x86.h, arch_aarch64.h, arch_riscv64.h,
// arch_generic.h for any other), each defining in pixkit::detail:
//   CpuFeatures                what a CPU provides, in the form it reports
//                              it, with covers() and add()
//   native_cpu_features()      the query, valid inside an ifunc resolver
//   PIXKIT_ARCH_KERNEL_SETS    the list lines of its vector sets, fastest
//                              first (rgb_kernel_sets.h)
//   fence_streaming_stores()   what orders its kernels' streaming stores
//   NativeFpGuard              its floating-point state, with
//                              PIXKIT_NATIVE_FP_GUARD (fp_guard.h; without
//                              one the C library's <cfenv> serves)
// src/CMakeLists.txt picks the header for the target's processor, with its
// kernel sets' files and flags, and names it in PIXKIT_ARCH_HEADER: the one
// place where architectures are told apart.
#ifndef PIXKIT_ARCH_H
#define PIXKIT_ARCH_H

#if !defined(PIXKIT_ARCH_HEADER)
#error "PIXKIT_ARCH_HEADER names the architecture's header (a definition of pixkit_objects)"
#endif
#include PIXKIT_ARCH_HEADER

#endif  // PIXKIT_ARCH_H
