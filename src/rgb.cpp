// Public colour conversions: size arithmetic, row walking, the
// floating-point guard and the fence (`<name>_with`, one per line of
// PIXKIT_CONVERSIONS), then the binding of each public symbol to the best
// kernel set (rgb_binding.h). The per-pixel work is done by row kernels.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "fp_guard.h"
#include "pixkit.h"
#include "rgb_conversions.h"
#include "rgb_kernel_sets.h"
#include "rgb_model.h"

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
  ~KernelScope() { fence_streaming_stores(); }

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
[[gnu::noinline]] void rgb2ycrcb_body(const KernelTable &k, const u8 *rgb, int npix, float *y,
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

[[gnu::noinline]] void ycrcb2rgb_body(const KernelTable &k, float *const *y, float *const *cr,
                                      float *const *cb, int height, int width, u8 *rgb) {
  const size_t w = static_cast<size_t>(width);
  if (planes_follow(y, cr, cb, height, w)) {
    k.from_ycc(y[0], cr[0], cb[0], static_cast<size_t>(height) * w, rgb);
    return;
  }
  for (int r = 0; r < height; ++r, rgb += 3 * w) k.from_ycc(y[r], cr[r], cb[r], w, rgb);
}

[[gnu::noinline]] void rgb2ycrcb_wm_body(const KernelTable &k, const u8 *rgb, int height, int width,
                                         float *const *y, double *ymean, float *const *cr,
                                         double *crmean, float *const *cb, double *cbmean) {
  const size_t w = static_cast<size_t>(width);
  ChannelSums sums{0, 0, 0};
  if (height > 0 && planes_follow(y, cr, cb, height, w))
    k.to_ycc_sums(rgb, static_cast<size_t>(height) * w, y[0], cr[0], cb[0], &sums);
  else
    for (int r = 0; r < height; ++r, rgb += 3 * w) k.to_ycc_sums(rgb, w, y[r], cr[r], cb[r], &sums);

  const std::uint64_t n = static_cast<std::uint64_t>(height) * w;
  if (n == 0) {
    // No pixels: no mean. A quiet NaN, stored without computing 0 / 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    *ymean = nan;
    *crmean = nan;
    *cbmean = nan;
    return;
  }
  const Means m = means_of_sums(sums.r, sums.g, sums.b, n);
  *ymean = m.y;
  *crmean = m.cr;
  *cbmean = m.cb;
}

// Block rows [first, end) of a 4:2:0 image: rows 2i and 2i + 1 of the
// image and row i of each chroma plane for first <= i < end.
struct BlockRows {
  size_t first, end;
};

// The range first .. first + count - 1 clipped to 0 .. height/2 - 1. The
// sum is taken in 64 bits, so no int argument overflows it; an image
// without a whole 2x2 block, a count <= 0 or a range outside the image
// gives an empty range.
BlockRows clip_block_rows(int height, int width, int first, int count) {
  if (height < 2 || width < 2 || count <= 0) return {0, 0};
  const std::int64_t lo = first < 0 ? 0 : first;
  const std::int64_t end = static_cast<std::int64_t>(first) + count;
  const std::int64_t hi = end < height / 2 ? end : height / 2;
  if (lo >= hi) return {0, 0};
  return {static_cast<size_t>(lo), static_cast<size_t>(hi)};
}

// Each block row touches only its own two image rows and its own chroma
// rows, with the kernels the whole image uses, so a range writes exactly
// the floats (bytes) the whole image writes there, and nothing else.
[[gnu::noinline]] void rgb2yuv_body(const KernelTable &k, const u8 *rgb, int height, int width,
                                    float *yuv, BlockRows b) {
  const Planes420 p = planes420(height, width);
  for (size_t i = b.first; i < b.end; ++i) {
    const size_t top = 2 * i * p.width;
    const size_t bottom = top + p.width;
    k.to_ycc420_rows(rgb + 3 * top, rgb + 3 * bottom, ColumnPairs{p.pairs}, yuv + top, yuv + bottom,
                     yuv + p.cr + p.pairs * i, yuv + p.cb + p.pairs * i);
  }
}

[[gnu::noinline]] void yuv2rgb_body(const KernelTable &k, const float *yuv, int height, int width,
                                    u8 *rgb, BlockRows b) {
  const Planes420 p = planes420(height, width);
  for (size_t i = b.first; i < b.end; ++i) {
    const size_t top = 2 * i * p.width;
    const size_t bottom = top + p.width;
    const float *cr = yuv + p.cr + p.pairs * i;
    const float *cb = yuv + p.cb + p.pairs * i;
    k.from_ycc420(yuv + top, cr, cb, ColumnPairs{p.pairs}, rgb + 3 * top);
    k.from_ycc420(yuv + bottom, cr, cb, ColumnPairs{p.pairs}, rgb + 3 * bottom);
  }
}

}  // namespace

int rgb2ycrcb_with(const KernelTable &k, const unsigned char *rgb, int npix, float *y, float *cr,
                   float *cb) {
  if (npix <= 0) return 0;
  KernelScope scope;
  rgb2ycrcb_body(k, rgb, npix, y, cr, cb);
  return 0;
}

int ycrcb2rgb_with(const KernelTable &k, float *const *y, float *const *cr, float *const *cb,
                   int height, int width, unsigned char *rgb) {
  if (height <= 0 || width <= 0) return 0;
  KernelScope scope;
  ycrcb2rgb_body(k, y, cr, cb, height, width, rgb);
  return 0;
}

int rgb2ycrcb_wm_with(const KernelTable &k, const unsigned char *rgb, int height, int width,
                      float *const *y, double *ymean, float *const *cr, double *crmean,
                      float *const *cb, double *cbmean) {
  // A dimension of 0 or less is an empty image: no row table is read, the
  // means are NaN.
  if (height <= 0 || width <= 0) height = width = 0;
  KernelScope scope;
  rgb2ycrcb_wm_body(k, rgb, height, width, y, ymean, cr, crmean, cb, cbmean);
  return 0;
}

int rgb2yuv_rows_with(const KernelTable &k, const unsigned char *rgb, int height, int width,
                      float *yuv, int first, int count) {
  const BlockRows b = clip_block_rows(height, width, first, count);
  if (b.first == b.end) return 0;
  KernelScope scope;
  rgb2yuv_body(k, rgb, height, width, yuv, b);
  return 0;
}

int yuv2rgb_rows_with(const KernelTable &k, const float *yuv, int height, int width,
                      unsigned char *rgb, int first, int count) {
  const BlockRows b = clip_block_rows(height, width, first, count);
  if (b.first == b.end) return 0;
  KernelScope scope;
  yuv2rgb_body(k, yuv, height, width, rgb, b);
  return 0;
}

// The whole image is the range of all its block rows.
int rgb2yuv_with(const KernelTable &k, const unsigned char *rgb, int height, int width,
                 float *yuv) {
  return rgb2yuv_rows_with(k, rgb, height, width, yuv, 0, height / 2);
}

int yuv2rgb_with(const KernelTable &k, const float *yuv, int height, int width,
                 unsigned char *rgb) {
  return yuv2rgb_rows_with(k, yuv, height, width, rgb, 0, height / 2);
}

}  // namespace pixkit::detail

// Included here, not compiled on its own, so that each entry of a set
// inlines its conversion with the table as a constant.
#include "rgb_binding.h"
