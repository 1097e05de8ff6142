// The binding of the public conversions to the best kernel set of the list
// in rgb_kernel_sets.h. Included once, at the end of rgb.cpp: the entries
// must see the bodies of the `_with` functions.
#ifndef PIXKIT_RGB_BINDING_H
#define PIXKIT_RGB_BINDING_H

#include <atomic>
#include <cstddef>
#include <utility>

#include "load_time.h"
#include "pixkit.h"
#include "rgb_conversions.h"
#include "rgb_kernel_sets.h"

// With PIXKIT_IFUNC (x86 ELF), each public symbol is an ifunc: the dynamic
// loader asks the CPU once, while relocating the library, and binds the
// symbol to the conversion's entry for the best set, in which the table is
// a constant. A call then costs an ordinary call, and the choice is kept
// only in the relocated binding, which is read-only after loading.
//
// Without it, the public functions read the best table from one atomic
// pointer, set on the first call (every thread that races there stores the
// same value) and never changed after: one load and one predictable branch
// per call, and the table's kernels are called through its pointers as in
// the ifunc entries.
#if defined(PIXKIT_IFUNC)

namespace pixkit::detail {
namespace {

// The entry of conversion `With` for the set at position I of the list.
template <auto &With, std::size_t I, class Fn>
struct Entry;
template <auto &With, std::size_t I, class R, class... Args>
struct Entry<With, I, R(Args...)> {
  static R call(Args... args) { return With(*kKernelSets[I].table, args...); }
};

// The entry for position `index` (the scalar set's, last, for any other
// value). The addresses come from code, not from a table of pointers, so
// nothing here depends on relocations.
template <auto &With, class Fn, std::size_t... I>
PIXKIT_NO_SANITIZE Fn *entry_at(std::size_t index, std::index_sequence<I...>) {
  Fn *entry = &Entry<With, kKernelSetCount - 1, Fn>::call;
  (void)((index == I && (entry = &Entry<With, I, Fn>::call, true)) || ...);
  return entry;
}

template <auto &With, class Fn>
PIXKIT_NO_SANITIZE Fn *entry_for(std::size_t index) {
  return entry_at<With, Fn>(index, std::make_index_sequence<kKernelSetCount>{});
}

PIXKIT_NO_SANITIZE std::size_t position_of(const KernelTable &k) {
  std::size_t i = 0;
  while (i + 1 < kKernelSetCount && kKernelSets[i].table != &k) ++i;
  return i;
}

}  // namespace
}  // namespace pixkit::detail

// For each conversion: the entry for a set (what the tests compare the
// binding with), the resolver, and the public symbol. Resolvers run before
// the sanitizers' runtimes are ready and, in a static program, before
// thread-local storage is set up, so they carry no instrumentation and no
// stack protector (README.md, load-time code). They have internal linkage,
// so that the public names stay the only global symbols outside
// pixkit::detail; the asm label gives them the plain name that the ifunc
// attribute names (clang would otherwise mangle an internal extern "C" name).
#define PIXKIT_BIND(fn)                                                                 \
  PIXKIT_NO_SANITIZE decltype(&::fn) pixkit::detail::fn##_entry(const KernelTable &k) { \
    return entry_for<fn##_with, decltype(::fn)>(position_of(k));                        \
  }                                                                                     \
  extern "C" {                                                                          \
  static decltype(&::fn) pixkit_resolve_##fn() __asm__("pixkit_resolve_" #fn);          \
  [[gnu::used]] PIXKIT_NO_SANITIZE static decltype(&::fn) pixkit_resolve_##fn() {       \
    using namespace pixkit::detail;                                                     \
    return entry_for<fn##_with, decltype(::fn)>(best_kernel_set(cpu_features()));       \
  }                                                                                     \
  }                                                                                     \
  extern "C" PIXKIT_API decltype(::fn) fn __attribute__((ifunc("pixkit_resolve_" #fn)));
PIXKIT_CONVERSIONS(PIXKIT_BIND)
#undef PIXKIT_BIND

#else  // no ifunc

namespace pixkit::detail {

const KernelTable &public_kernels() {
  // Constant-initialised: no guard variable, no constructor.
  static std::atomic<const KernelTable *> chosen{nullptr};
  const KernelTable *k = chosen.load(std::memory_order_relaxed);
  if (k == nullptr) [[unlikely]] {
    k = &best_table();
    chosen.store(k, std::memory_order_relaxed);
  }
  return *k;
}

}  // namespace pixkit::detail

using pixkit::detail::public_kernels;

extern "C" {

PIXKIT_API int rgb2ycrcb(const unsigned char *rgb, int npix, float *y, float *cr, float *cb) {
  return pixkit::detail::rgb2ycrcb_with(public_kernels(), rgb, npix, y, cr, cb);
}

PIXKIT_API int ycrcb2rgb(float *const *y, float *const *cr, float *const *cb, int height, int width,
                         unsigned char *rgb) {
  return pixkit::detail::ycrcb2rgb_with(public_kernels(), y, cr, cb, height, width, rgb);
}

PIXKIT_API int rgb2ycrcb_wm(const unsigned char *rgb, int height, int width, float *const *y,
                            double *ymean, float *const *cr, double *crmean, float *const *cb,
                            double *cbmean) {
  return pixkit::detail::rgb2ycrcb_wm_with(public_kernels(), rgb, height, width, y, ymean, cr,
                                           crmean, cb, cbmean);
}

PIXKIT_API int rgb2yuv(const unsigned char *rgb, int height, int width, float *yuv) {
  return pixkit::detail::rgb2yuv_with(public_kernels(), rgb, height, width, yuv);
}

PIXKIT_API int yuv2rgb(const float *yuv, int height, int width, unsigned char *rgb) {
  return pixkit::detail::yuv2rgb_with(public_kernels(), yuv, height, width, rgb);
}

PIXKIT_API int rgb2yuv_rows(const unsigned char *rgb, int height, int width, float *yuv, int first,
                            int count) {
  return pixkit::detail::rgb2yuv_rows_with(public_kernels(), rgb, height, width, yuv, first, count);
}

PIXKIT_API int yuv2rgb_rows(const float *yuv, int height, int width, unsigned char *rgb, int first,
                            int count) {
  return pixkit::detail::yuv2rgb_rows_with(public_kernels(), yuv, height, width, rgb, first, count);
}

}  // extern "C"

#endif

#endif  // PIXKIT_RGB_BINDING_H
