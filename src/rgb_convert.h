// The public conversions with an explicit kernel set: `<name>_with(set,
// arguments...)` is the conversion itself (validation, floating-point
// guard, row walking, fence), the public symbol runs it with the best set,
// and tests run it with every set to compare paths. The signatures come
// from the public declarations in pixkit.h, so they are written nowhere
// else.
#ifndef PIXKIT_RGB_CONVERT_H
#define PIXKIT_RGB_CONVERT_H

#include "pixkit.h"
#include "rgb_kernel_sets.h"
#include "rgb_kernels.h"

namespace pixkit::detail {

// The function type of a public conversion with a kernel set in front.
template <class Fn>
struct WithKernels;
template <class R, class... Args>
struct WithKernels<R(Args...)> {
  using type = R(const RgbKernels &, Args...);
};

// Every public conversion, one line each: PIXKIT_CONVERSION(name).
#define PIXKIT_CONVERSIONS(PIXKIT_CONVERSION) \
  PIXKIT_CONVERSION(rgb2ycrcb)                \
  PIXKIT_CONVERSION(ycrcb2rgb)                \
  PIXKIT_CONVERSION(rgb2ycrcb_wm)             \
  PIXKIT_CONVERSION(rgb2yuv)                  \
  PIXKIT_CONVERSION(yuv2rgb)

// Declares `<name>_with`, defined in rgb.cpp, and (with PIXKIT_IFUNC)
// `<name>_entry(set)`, the function the public symbol is bound to when
// `set` is the best set.
#if defined(PIXKIT_IFUNC)
#define PIXKIT_DECLARE_CONVERSION(fn)                   \
  WithKernels<decltype(::fn)>::type fn##_with; \
  decltype(&::fn) fn##_entry(const RgbKernels &k);
#else
#define PIXKIT_DECLARE_CONVERSION(fn) WithKernels<decltype(::fn)>::type fn##_with;
#endif
PIXKIT_CONVERSIONS(PIXKIT_DECLARE_CONVERSION)
#undef PIXKIT_DECLARE_CONVERSION

#if !defined(PIXKIT_IFUNC)
// The set the public conversions use (chosen on the first call).
const RgbKernels &public_kernels();
#endif

}  // namespace pixkit::detail

#endif  // PIXKIT_RGB_CONVERT_H
