// Public colour conversions: size arithmetic, row walking and the
// floating-point guard. The per-pixel work is done by row kernels.
#include <cstddef>
#include <cstdint>
#include <limits>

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

// The 4:2:0 row kernels may write a frame with streaming stores, which are
// weakly ordered and left unfenced by them (a fence per row costs a third
// of the speed); one fence per call orders them before anything the
// caller stores next, such as a flag another thread reads.
void fence_streaming_stores() {
#if defined(PIXKIT_X86_KERNELS)
  _mm_sfence();
#endif
}

Planes420 planes420(int height, int width) {
  const size_t h = static_cast<size_t>(height), w = static_cast<size_t>(width);
  const size_t n = h * w;
  return {w, w / 2, h / 2, n, n + n / 4};
}

// The bodies run out of line, after the guard has set the environment, so
// no arithmetic can be scheduled ahead of it.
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
  fence_streaming_stores();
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
  fence_streaming_stores();
}

}  // namespace

int rgb2ycrcb_with(const RgbKernels &k, const unsigned char *rgb, int npix, float *y, float *cr,
                   float *cb) {
  if (npix <= 0) return 0;
  FpGuard guard;
  rgb2ycrcb_body(k, rgb, npix, y, cr, cb);
  return 0;
}

int ycrcb2rgb_with(const RgbKernels &k, float *const *y, float *const *cr, float *const *cb,
                   int height, int width, unsigned char *rgb) {
  if (height <= 0 || width <= 0) return 0;
  FpGuard guard;
  ycrcb2rgb_body(k, y, cr, cb, height, width, rgb);
  return 0;
}

int rgb2ycrcb_wm_with(const RgbKernels &k, const unsigned char *rgb, int height, int width,
                      float *const *y, double *ymean, float *const *cr, double *crmean,
                      float *const *cb, double *cbmean) {
  // A negative dimension is an empty image: nothing is read, the means are
  // NaN.
  if (height < 0 || width < 0) height = width = 0;
  FpGuard guard;
  rgb2ycrcb_wm_body(k, rgb, height, width, y, ymean, cr, crmean, cb, cbmean);
  return 0;
}

int rgb2yuv_with(const RgbKernels &k, const unsigned char *rgb, int height, int width,
                 float *yuv) {
  if (height < 2 || width < 2) return 0;
  FpGuard guard;
  rgb2yuv_body(k, rgb, height, width, yuv);
  return 0;
}

int yuv2rgb_with(const RgbKernels &k, const float *yuv, int height, int width,
                 unsigned char *rgb) {
  if (height < 2 || width < 2) return 0;
  FpGuard guard;
  yuv2rgb_body(k, yuv, height, width, rgb);
  return 0;
}

}  // namespace pixkit::detail

// Kernel choice. On x86 ELF systems each public function is an ifunc: the
// dynamic loader asks the CPU once, while relocating the library, and binds
// the symbol to the variant for the best kernel set. A call then costs no
// more than a direct call, and no writable state is kept. Elsewhere the
// scalar set is the only one.
namespace pixkit::detail {
namespace {

template <const RgbKernels &K>
int rgb2ycrcb_for(const unsigned char *rgb, int npix, float *y, float *cr, float *cb) {
  return rgb2ycrcb_with(K, rgb, npix, y, cr, cb);
}
template <const RgbKernels &K>
int ycrcb2rgb_for(float *const *y, float *const *cr, float *const *cb, int height, int width,
                  unsigned char *rgb) {
  return ycrcb2rgb_with(K, y, cr, cb, height, width, rgb);
}
template <const RgbKernels &K>
int rgb2ycrcb_wm_for(const unsigned char *rgb, int height, int width, float *const *y,
                     double *ymean, float *const *cr, double *crmean, float *const *cb,
                     double *cbmean) {
  return rgb2ycrcb_wm_with(K, rgb, height, width, y, ymean, cr, crmean, cb, cbmean);
}
template <const RgbKernels &K>
int rgb2yuv_for(const unsigned char *rgb, int height, int width, float *yuv) {
  return rgb2yuv_with(K, rgb, height, width, yuv);
}
template <const RgbKernels &K>
int yuv2rgb_for(const float *yuv, int height, int width, unsigned char *rgb) {
  return yuv2rgb_with(K, yuv, height, width, rgb);
}

}  // namespace

// The entry function of each public conversion for a kernel set: what the
// ifunc resolvers bind, and what tests compare the binding with. They run
// inside the resolvers, so they carry no instrumentation either.
#define PIXKIT_ENTRY(fn)                                                     \
  PIXKIT_NO_SANITIZE decltype(&::fn) fn##_entry(const RgbKernels &k) {      \
    X86_ENTRY(fn)                                                            \
    return fn##_for<kScalarKernels>;                                         \
  }
#if defined(PIXKIT_X86_KERNELS)
#define X86_ENTRY(fn)                                          \
  if (&k == &kAvx512Kernels) return fn##_for<kAvx512Kernels>; \
  if (&k == &kAvx2Kernels) return fn##_for<kAvx2Kernels>;
#elif defined(PIXKIT_NEON_KERNELS)
#define X86_ENTRY(fn) \
  if (&k == &kNeonKernels) return fn##_for<kNeonKernels>;
#else
#define X86_ENTRY(fn)
#endif

PIXKIT_ENTRY(rgb2ycrcb)
PIXKIT_ENTRY(ycrcb2rgb)
PIXKIT_ENTRY(rgb2ycrcb_wm)
PIXKIT_ENTRY(rgb2yuv)
PIXKIT_ENTRY(yuv2rgb)

}  // namespace pixkit::detail

using namespace pixkit::detail;

#if defined(PIXKIT_IFUNC)

// Resolvers run before the sanitizers' runtimes are ready, so they carry no
// instrumentation.
#define PIXKIT_RESOLVER(fn)                                                   \
  extern "C" [[gnu::used]] PIXKIT_NO_SANITIZE decltype(&fn) resolve_##fn() { \
    return fn##_entry(best_kernels());                                        \
  }

PIXKIT_RESOLVER(rgb2ycrcb)
PIXKIT_RESOLVER(ycrcb2rgb)
PIXKIT_RESOLVER(rgb2ycrcb_wm)
PIXKIT_RESOLVER(rgb2yuv)
PIXKIT_RESOLVER(yuv2rgb)

extern "C" {
PIXKIT_API int rgb2ycrcb(const unsigned char *, int, float *, float *, float *)
    __attribute__((ifunc("resolve_rgb2ycrcb")));
PIXKIT_API int ycrcb2rgb(float *const *, float *const *, float *const *, int, int,
                         unsigned char *) __attribute__((ifunc("resolve_ycrcb2rgb")));
PIXKIT_API int rgb2ycrcb_wm(const unsigned char *, int, int, float *const *, double *,
                            float *const *, double *, float *const *, double *)
    __attribute__((ifunc("resolve_rgb2ycrcb_wm")));
PIXKIT_API int rgb2yuv(const unsigned char *, int, int, float *)
    __attribute__((ifunc("resolve_rgb2yuv")));
PIXKIT_API int yuv2rgb(const float *, int, int, unsigned char *)
    __attribute__((ifunc("resolve_yuv2rgb")));
}

#else

// Without ifuncs the one set is fixed at build time: Advanced SIMD where
// every CPU has it, the scalar set elsewhere.
#if defined(PIXKIT_NEON_KERNELS)
static constexpr const RgbKernels &kFixedKernels = kNeonKernels;
#else
static constexpr const RgbKernels &kFixedKernels = kScalarKernels;
#endif

extern "C" {

PIXKIT_API int rgb2ycrcb(const unsigned char *rgb, int npix, float *y, float *cr, float *cb) {
  return rgb2ycrcb_for<kFixedKernels>(rgb, npix, y, cr, cb);
}

PIXKIT_API int ycrcb2rgb(float *const *y, float *const *cr, float *const *cb, int height,
                         int width, unsigned char *rgb) {
  return ycrcb2rgb_for<kFixedKernels>(y, cr, cb, height, width, rgb);
}

PIXKIT_API int rgb2ycrcb_wm(const unsigned char *rgb, int height, int width, float *const *y,
                            double *ymean, float *const *cr, double *crmean, float *const *cb,
                            double *cbmean) {
  return rgb2ycrcb_wm_for<kFixedKernels>(rgb, height, width, y, ymean, cr, crmean, cb,
                                          cbmean);
}

PIXKIT_API int rgb2yuv(const unsigned char *rgb, int height, int width, float *yuv) {
  return rgb2yuv_for<kFixedKernels>(rgb, height, width, yuv);
}

PIXKIT_API int yuv2rgb(const float *yuv, int height, int width, unsigned char *rgb) {
  return yuv2rgb_for<kFixedKernels>(yuv, height, width, rgb);
}

}  // extern "C"

#endif
