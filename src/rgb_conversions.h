// The one list of public colour conversions, and what is read off it. The
// library binds each public symbol from it (rgb_binding.h); the tests, the
// benchmark and the consumers' checks expand it too, so that a conversion
// added here is run by every harness, or the harness does not compile.
//
// `<name>_with(set, arguments...)` is the conversion itself (argument
// checks, floating-point guard, row walking, fence; defined in rgb.cpp);
// the public symbol runs it with the best set, and tests and benchmarks run
// it with any set through `call::<name>`. The signatures come from the
// public declarations in pixkit.h, so they are written nowhere else.
#ifndef PIXKIT_RGB_CONVERSIONS_H
#define PIXKIT_RGB_CONVERSIONS_H

#include <cstddef>

#include "pixkit.h"
#include "rgb_kernels.h"

// Every public conversion, one line each: PIXKIT_CONVERSION(name).
#define PIXKIT_CONVERSIONS(PIXKIT_CONVERSION) \
  PIXKIT_CONVERSION(rgb2ycrcb)                \
  PIXKIT_CONVERSION(ycrcb2rgb)                \
  PIXKIT_CONVERSION(rgb2ycrcb_wm)             \
  PIXKIT_CONVERSION(rgb2yuv)                  \
  PIXKIT_CONVERSION(yuv2rgb)                  \
  PIXKIT_CONVERSION(rgb2yuv_rows)             \
  PIXKIT_CONVERSION(yuv2rgb_rows)

namespace pixkit::detail {

// The function type of a public conversion with a kernel table in front.
template <class Fn>
struct WithKernels;
template <class R, class... Args>
struct WithKernels<R(Args...)> {
  using type = R(const KernelTable &, Args...);
};

// Declares `<name>_with`, and (with PIXKIT_IFUNC) `<name>_entry(table)`,
// the function the public symbol is bound to when `table` is the best set's.
#if defined(PIXKIT_IFUNC)
#define PIXKIT_DECLARE_CONVERSION(fn)          \
  WithKernels<decltype(::fn)>::type fn##_with; \
  decltype(&::fn) fn##_entry(const KernelTable &k);
#else
#define PIXKIT_DECLARE_CONVERSION(fn) WithKernels<decltype(::fn)>::type fn##_with;
#endif
PIXKIT_CONVERSIONS(PIXKIT_DECLARE_CONVERSION)
#undef PIXKIT_DECLARE_CONVERSION

#if !defined(PIXKIT_IFUNC)
// The table the public conversions use (chosen on the first call).
const KernelTable &public_kernels();
#endif

// The conversions as values, in the order of the list, with their names.
#define PIXKIT_ENUMERATE_CONVERSION(fn) fn,
enum class Conversion { PIXKIT_CONVERSIONS(PIXKIT_ENUMERATE_CONVERSION) };
#undef PIXKIT_ENUMERATE_CONVERSION
#define PIXKIT_LIST_CONVERSION(fn) Conversion::fn,
inline constexpr Conversion kConversions[] = {PIXKIT_CONVERSIONS(PIXKIT_LIST_CONVERSION)};
#undef PIXKIT_LIST_CONVERSION
#define PIXKIT_NAME_CONVERSION(fn) #fn,
inline constexpr const char *kConversionNames[] = {PIXKIT_CONVERSIONS(PIXKIT_NAME_CONVERSION)};
#undef PIXKIT_NAME_CONVERSION
constexpr const char *name(Conversion c) { return kConversionNames[static_cast<std::size_t>(c)]; }

}  // namespace pixkit::detail

// `call::<name>(set, arguments...)`: conversion `name` through its public
// symbol when `set` is null, else with the kernel table `set`. For the
// tests and the benchmarks, which compare the two.
namespace pixkit::call {
#define PIXKIT_CALL_CONVERSION(fn)                                 \
  template <class... Args>                                         \
  int fn(const detail::KernelTable *set, Args... args) {           \
    return set ? detail::fn##_with(*set, args...) : ::fn(args...); \
  }
PIXKIT_CONVERSIONS(PIXKIT_CALL_CONVERSION)
#undef PIXKIT_CALL_CONVERSION
}  // namespace pixkit::call

#endif  // PIXKIT_RGB_CONVERSIONS_H
