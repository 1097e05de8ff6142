// Row kernels of the colour conversions. The public functions in rgb.cpp do
// the size arithmetic and row walking; a kernel converts one contiguous run.
// Every kernel set gives the bits of the scalar set for every input, and
// runs under round-to-nearest with exceptions masked (see fp_guard.h).
#ifndef PIXKIT_RGB_KERNELS_H
#define PIXKIT_RGB_KERNELS_H

#include <cstddef>
#include <cstdint>

// Code that runs while the loader relocates (the ifunc resolvers and all
// they call) runs before any sanitizer runtime is initialised and, in a
// static program, before thread-local storage exists. It carries no
// sanitizer instrumentation (clang's msan would still pass arguments through
// thread-local storage without disable_sanitizer_instrumentation) and no
// stack protector, whose canary is read from thread-local storage. cpu.cpp
// is also compiled with -fno-sanitize=all -fno-stack-protector, so that the
// inline helpers of <cpuid.h> are covered. See README.md.
#if defined(__has_attribute)
#define PIXKIT_HAS_ATTRIBUTE_(a) __has_attribute(a)
#else
#define PIXKIT_HAS_ATTRIBUTE_(a) 0
#endif
#if defined(__clang__)
#define PIXKIT_NO_SANITIZERS_ \
  __attribute__((no_sanitize("address", "undefined", "thread", "memory")))
#elif defined(__GNUC__) && __GNUC__ >= 8
#define PIXKIT_NO_SANITIZERS_ __attribute__((no_sanitize("address", "undefined", "thread")))
#else
#define PIXKIT_NO_SANITIZERS_
#endif
#if PIXKIT_HAS_ATTRIBUTE_(disable_sanitizer_instrumentation)
#define PIXKIT_NO_INSTRUMENTATION_ __attribute__((disable_sanitizer_instrumentation))
#else
#define PIXKIT_NO_INSTRUMENTATION_
#endif
#if PIXKIT_HAS_ATTRIBUTE_(no_stack_protector)
#define PIXKIT_NO_STACK_PROTECTOR_ __attribute__((no_stack_protector))
#else
#define PIXKIT_NO_STACK_PROTECTOR_
#endif
#define PIXKIT_NO_SANITIZE \
  PIXKIT_NO_SANITIZERS_ PIXKIT_NO_INSTRUMENTATION_ PIXKIT_NO_STACK_PROTECTOR_

namespace pixkit::detail {

struct ChannelSums {
  std::uint64_t r, g, b;
};

// Kernels may write with streaming stores and never fence them: every
// public conversion fences once, after its kernels (rgb.cpp).
struct RgbKernels {
  const char *name;
  // Y, Cr and Cb of n pixels.
  void (*to_ycc)(const std::uint8_t *rgb, std::size_t n, float *y, float *cr, float *cb);
  // The same, also adding every channel value to *sums.
  void (*to_ycc_sums)(const std::uint8_t *rgb, std::size_t n, float *y, float *cr, float *cb,
                      ChannelSums *sums);
  // Y of n pixels.
  void (*to_y)(const std::uint8_t *rgb, std::size_t n, float *y);
  // Top row of a 4:2:0 row pair: Y of 2 * pairs pixels, and Cr and Cb of
  // pixel 2j at element j.
  void (*to_ycc420)(const std::uint8_t *rgb, std::size_t pairs, float *y, float *cr, float *cb);
  // Rebuilds n pixels from three runs of n floats.
  void (*from_ycc)(const float *y, const float *cr, const float *cb, std::size_t n,
                   std::uint8_t *rgb);
  // Rebuilds 2 * pairs pixels; pixel c uses cr[c / 2] and cb[c / 2].
  void (*from_ycc420)(const float *y, const float *cr, const float *cb, std::size_t pairs,
                      std::uint8_t *rgb);
};

// The reference set: always built, and the one used on CPUs without a
// faster set. Its kernels also finish the tails of the vector kernels.
extern const RgbKernels kScalarKernels;
void to_ycc_scalar(const std::uint8_t *rgb, std::size_t n, float *y, float *cr, float *cb);
void to_ycc_sums_scalar(const std::uint8_t *rgb, std::size_t n, float *y, float *cr, float *cb,
                        ChannelSums *sums);
void to_y_scalar(const std::uint8_t *rgb, std::size_t n, float *y);
void to_ycc420_scalar(const std::uint8_t *rgb, std::size_t pairs, float *y, float *cr,
                      float *cb);
void from_ycc_scalar(const float *y, const float *cr, const float *cb, std::size_t n,
                     std::uint8_t *rgb);
void from_ycc420_scalar(const float *y, const float *cr, const float *cb, std::size_t pairs,
                        std::uint8_t *rgb);

#if defined(__x86_64__) || defined(__i386__)
// The x86 vector sets are compiled (see rgb_kernel_sets.def).
#define PIXKIT_X86_KERNELS 1
#endif

// The table of every kernel set, declared from the list of sets
// (rgb_kernel_sets.def; what each needs is read in rgb_kernel_sets.h).
#define PIXKIT_KERNEL_SET(table, ...) extern const RgbKernels table;
#include "rgb_kernel_sets.def"
#undef PIXKIT_KERNEL_SET
inline constexpr std::size_t kMaxKernelSets = 8;

// The fastest set this CPU and operating system can run. It asks the CPU
// each time, so it is meant for the one-time choice of the public
// functions (see rgb.cpp), not for a hot path.
PIXKIT_NO_SANITIZE const RgbKernels &best_kernels();

// Every set this CPU can run, slowest first: the scalar set first, the
// best set last.
struct KernelSetList {
  const RgbKernels *sets[kMaxKernelSets];
  std::size_t count;
};
KernelSetList runnable_kernel_sets();

}  // namespace pixkit::detail

#endif  // PIXKIT_RGB_KERNELS_H
