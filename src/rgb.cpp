// Public colour conversions: size arithmetic, row walking, the
// floating-point guard and the fence, and the binding of each public
// symbol to the best kernel set. The per-pixel work is done by row kernels.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "fp_guard.h"
#include "pixkit.h"
#include "rgb_convert.h"
#include "rgb_model.h"

#if defined(PIXKIT_X86_KERNELS)
#include <xmmintrin.h>
#endif

namespace pixkit::detail {
namespace {

using std::size_t;
using u8 = std::uint8_t;

// Geometry of a 4:2:0 buffer. Offsets are computed in size_t, so no
// in-contract size overflows.
struct Planes420 {
  size_t width;  // image row stride, in pixels and in plane-1 floats
  size_t pairs;  // column pairs per row, k = width / 2
  size_t rows;   // row pairs, m = height / 2
  size_t cr;     // first float of plane 2: N
  size_t cb;     // first float of plane 3: N + N / 4
};

// Around the kernels of every public conversion: the floating-point guard
// they rely on, and on the way out one fence. Kernels may write with
// streaming stores, which are weakly ordered, and leave them unfenced (a
// fence per row cost a third of the 4:2:0 speed); the one fence per call
// orders them before anything the caller stores next, such as a flag
// another thread reads.
class KernelScope {
 public:
  KernelScope() = default;
  KernelScope(const KernelScope &) = delete;
  KernelScope &operator=(const KernelScope &) = delete;
  ~KernelScope() {
#if defined(PIXKIT_X86_KERNELS)
    _mm_sfence();
#endif
  }

 private:
  FpGuard guard_;  // restored after the fence
};

Planes420 planes420(int height, int width) {
  const size_t h = static_cast<size_t>(height), w = static_cast<size_t>(width);
  const size_t n = h * w;
  return {w, w / 2, h / 2, n, n + n / 4};
}

// The bodies run out of line, after the guard has set the environment and
// before the fence, so no arithmetic or store can be scheduled around them.
[[gnu::noinline]] void rgb2ycrcb_body(const RgbKernels &k, const u8 *rgb, int npix, float *y,
                                      float *cr, float *cb) {
  k.to_ycc(rgb, static_cast<size_t>(npix), y, cr, cb);
}

// True when every row of the table starts where the one before ends: the
// rows can then be converted as one run, and the kernel sees the size of
// the whole image (vector kernels use streaming stores for frame-sized
// runs).
bool rows_follow(float *const *rows, int height, size_t width) {
  for (int r = 1; r < height; ++r)
    if (rows[r] != rows[r - 1] + width) return false;
  return true;
}

bool planes_follow(float *const *y, float *const *cr, float *const *cb, int height, size_t width) {
  return rows_follow(y, height, width) && rows_follow(cr, height, width) &&
         rows_follow(cb, height, width);
}

[[gnu::noinline]] void ycrcb2rgb_body(const RgbKernels &k, float *const *y, float *const *cr,
                                      float *const *cb, int height, int width, u8 *rgb) {
  const size_t w = static_cast<size_t>(width);
  if (planes_follow(y, cr, cb, height, w)) {
    k.from_ycc(y[0], cr[0], cb[0], static_cast<size_t>(height) * w, rgb);
    return;
  }
  for (int r = 0; r < height; ++r, rgb += 3 * w) k.from_ycc(y[r], cr[r], cb[r], w, rgb);
}

[[gnu::noinline]] void rgb2ycrcb_wm_body(const RgbKernels &k, const u8 *rgb, int height,
                                         int width, float *const *y, double *ymean,
                                         float *const *cr, double *crmean, float *const *cb,
                                         double *cbmean) {
  const size_t w = static_cast<size_t>(width);
  ChannelSums sums{0, 0, 0};
  if (height > 0 && planes_follow(y, cr, cb, height, w))
    k.to_ycc_sums(rgb, static_cast<size_t>(height) * w, y[0], cr[0], cb[0], &sums);
  else
    for (int r = 0; r < height; ++r, rgb += 3 * w)
      k.to_ycc_sums(rgb, w, y[r], cr[r], cb[r], &sums);

  const std::uint64_t n = static_cast<std::uint64_t>(height) * w;
  if (n == 0) {
    // No pixels: no mean. A quiet NaN, stored without computing 0 / 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    *ymean = nan;
    *crmean = nan;
    *cbmean = nan;
    return;
  }
  // Sums below 2^53 convert exactly; an image would need 2^45 pixels to
  // reach that.
  const double count = static_cast<double>(n);
  const double rs = static_cast<double>(sums.r);
  const double gs = static_cast<double>(sums.g);
  const double bs = static_cast<double>(sums.b);
  const double ym = ((kWeightR * rs + kWeightG * gs) + kWeightB * bs) / count;
  const double crm = rs / count - ym;
  const double cbm = bs / count - ym;
  *ymean = ym;
  *crmean = crm;
  *cbmean = cbm;
}

[[gnu::noinline]] void rgb2yuv_body(const RgbKernels &k, const u8 *rgb, int height, int width,
                                    float *yuv) {
  const Planes420 p = planes420(height, width);
  for (size_t i = 0; i < p.rows; ++i) {
    const size_t top = 2 * i * p.width;
    const size_t bottom = top + p.width;
    k.to_ycc420(rgb + 3 * top, p.pairs, yuv + top, yuv + p.cr + p.pairs * i,
                yuv + p.cb + p.pairs * i);
    k.to_y(rgb + 3 * bottom, 2 * p.pairs, yuv + bottom);
  }
}

[[gnu::noinline]] void yuv2rgb_body(const RgbKernels &k, const float *yuv, int height, int width,
                                    u8 *rgb) {
  const Planes420 p = planes420(height, width);
  for (size_t i = 0; i < p.rows; ++i) {
    const size_t top = 2 * i * p.width;
    const size_t bottom = top + p.width;
    const float *cr = yuv + p.cr + p.pairs * i;
    const float *cb = yuv + p.cb + p.pairs * i;
    k.from_ycc420(yuv + top, cr, cb, p.pairs, rgb + 3 * top);
    k.from_ycc420(yuv + bottom, cr, cb, p.pairs, rgb + 3 * bottom);
  }
}

}  // namespace

int rgb2ycrcb_with(const RgbKernels &k, const unsigned char *rgb, int npix, float *y, float *cr,
                   float *cb) {
  if (npix <= 0) return 0;
  KernelScope scope;
  rgb2ycrcb_body(k, rgb, npix, y, cr, cb);
  return 0;
}

int ycrcb2rgb_with(const RgbKernels &k, float *const *y, float *const *cr, float *const *cb,
                   int height, int width, unsigned char *rgb) {
  if (height <= 0 || width <= 0) return 0;
  KernelScope scope;
  ycrcb2rgb_body(k, y, cr, cb, height, width, rgb);
  return 0;
}

int rgb2ycrcb_wm_with(const RgbKernels &k, const unsigned char *rgb, int height, int width,
                      float *const *y, double *ymean, float *const *cr, double *crmean,
                      float *const *cb, double *cbmean) {
  // A dimension of 0 or less is an empty image: no row table is read, the
  // means are NaN.
  if (height <= 0 || width <= 0) height = width = 0;
  KernelScope scope;
  rgb2ycrcb_wm_body(k, rgb, height, width, y, ymean, cr, crmean, cb, cbmean);
  return 0;
}

int rgb2yuv_with(const RgbKernels &k, const unsigned char *rgb, int height, int width,
                 float *yuv) {
  if (height < 2 || width < 2) return 0;
  KernelScope scope;
  rgb2yuv_body(k, rgb, height, width, yuv);
  return 0;
}

int yuv2rgb_with(const RgbKernels &k, const float *yuv, int height, int width,
                 unsigned char *rgb) {
  if (height < 2 || width < 2) return 0;
  KernelScope scope;
  yuv2rgb_body(k, yuv, height, width, rgb);
  return 0;
}

}  // namespace pixkit::detail

// Kernel choice: each public conversion runs its `_with` function with the
// best set of the list in rgb_kernel_sets.def.
//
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
  static R call(Args... args) { return With(*kKernelSets[I].kernels, args...); }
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

PIXKIT_NO_SANITIZE std::size_t position_of(const RgbKernels &k) {
  std::size_t i = 0;
  while (i + 1 < kKernelSetCount && kKernelSets[i].kernels != &k) ++i;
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
#define PIXKIT_BIND(fn)                                                                       \
  PIXKIT_NO_SANITIZE decltype(&::fn) pixkit::detail::fn##_entry(const RgbKernels &k) {         \
    return entry_for<fn##_with, decltype(::fn)>(position_of(k));                              \
  }                                                                                           \
  extern "C" {                                                                                \
  static decltype(&::fn) pixkit_resolve_##fn() __asm__("pixkit_resolve_" #fn);                \
  [[gnu::used]] PIXKIT_NO_SANITIZE static decltype(&::fn) pixkit_resolve_##fn() {              \
    using namespace pixkit::detail;                                                           \
    return entry_for<fn##_with, decltype(::fn)>(best_kernel_set(cpu_features()));             \
  }                                                                                           \
  }                                                                                           \
  extern "C" PIXKIT_API decltype(::fn) fn __attribute__((ifunc("pixkit_resolve_" #fn)));
PIXKIT_CONVERSIONS(PIXKIT_BIND)
#undef PIXKIT_BIND

#else  // no ifunc

namespace pixkit::detail {

const RgbKernels &public_kernels() {
  // Constant-initialised: no guard variable, no constructor.
  static std::atomic<const RgbKernels *> chosen{nullptr};
  const RgbKernels *k = chosen.load(std::memory_order_relaxed);
  if (k == nullptr) [[unlikely]] {
    k = &best_kernels();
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

PIXKIT_API int ycrcb2rgb(float *const *y, float *const *cr, float *const *cb, int height,
                         int width, unsigned char *rgb) {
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

}  // extern "C"

#endif
