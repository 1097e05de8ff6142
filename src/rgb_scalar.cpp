// Reference row kernels: the colour model applied one pixel at a time.
#include "rgb_kernels.h"
#include "rgb_model.h"

namespace pixkit::detail {
namespace {

void store(std::uint8_t *out, Rgb p) {
  out[0] = p.r;
  out[2] = p.b;
  out[1] = p.g;
}

}  // namespace

// With n = 0 nothing is read or written, which the vector kernels rely on when they pass n %
// kBlock here with pointers already moved past their blocks.
void to_ycc_scalar(const std::uint8_t *rgb, std::size_t n, float *y, float *cr, float *cb) {
  for (std::size_t i = 0; i < n; ++i, rgb += 3) {
    // Both differences subtract this float-rounded luma, the same value stored in y. Pure red
    // (255, 0, 0) gives y about 76.245, cr about 178.755 and cb about -76.245.
    const float l = luma(rgb[0], rgb[1], rgb[2]);
    y[i] = l;
    cr[i] = colour_difference(rgb[0], l);
    cb[i] = colour_difference(rgb[2], l);
  }
}

void to_ycc_sums_scalar(const std::uint8_t *rgb, std::size_t n, float *y, float *cr, float *cb,
                        ChannelSums *sums) {
  std::uint64_t sr = 0, sg = 0, sb = 0;
  for (std::size_t i = 0; i < n; ++i, rgb += 3) {
    const float l = luma(rgb[0], rgb[1], rgb[2]);
    y[i] = l;
    cr[i] = colour_difference(rgb[0], l);
    cb[i] = colour_difference(rgb[2], l);
    sr += rgb[0];
    sg += rgb[1];
    sb += rgb[2];
  }
  // Adds to the totals instead of replacing them, so a vector kernel's block sums survive its tail
  // call and the caller must initialise *sums.
  sums->r += sr;
  sums->g += sg;
  sums->b += sb;
}

void to_y_scalar(const std::uint8_t *rgb, std::size_t n, float *y) {
  for (std::size_t i = 0; i < n; ++i, rgb += 3) y[i] = luma(rgb[0], rgb[1], rgb[2]);
}

void to_ycc420_scalar(const std::uint8_t *rgb, ColumnPairs length, float *y, float *cr, float *cb) {
  const std::size_t pairs = static_cast<std::size_t>(length);
  // The same loop as j < pairs, written != because GCC compiles the <
  // against a bound read from an enum into a different exit test.
  for (std::size_t j = 0; j != pairs; ++j, rgb += 6, y += 2) {
    // Pixel 2j alone supplies the chroma of the pair; pixel 2j + 1 adds only its luma below, so
    // its colour is not averaged in.
    const float l = luma(rgb[0], rgb[1], rgb[2]);
    y[0] = l;
    cr[j] = colour_difference(rgb[0], l);
    cb[j] = colour_difference(rgb[2], l);
    y[1] = luma(rgb[3], rgb[4], rgb[5]);
  }
}

void from_ycc_scalar(const float *y, const float *cr, const float *cb, std::size_t n,
                     std::uint8_t *rgb) {
  for (std::size_t i = 0; i < n; ++i, rgb += 3) store(rgb, rebuild(y[i], cr[i], cb[i]));
}

void from_ycc420_scalar(const float *y, const float *cr, const float *cb, ColumnPairs length,
                        std::uint8_t *rgb) {
  const std::size_t pairs = static_cast<std::size_t>(length);
  for (std::size_t j = 0; j != pairs; ++j, rgb += 6, y += 2) {  // != as in to_ycc420_scalar
    // Both pixels add the same chroma sample to their own luma, so pixels 6 and 7 both use cr[3]
    // and cb[3].
    store(rgb, rebuild(y[0], cr[j], cb[j]));
    store(rgb + 3, rebuild(y[1], cr[j], cb[j]));
  }
}

void to_ycc420_rows_scalar(const std::uint8_t *top, const std::uint8_t *bottom, ColumnPairs pairs,
                           float *y_top, float *y_bottom, float *cr, float *cb) {
  // Chroma comes from the top row only; the bottom row yields 2 * pairs luma values.
  ycc420_rows_by_row<to_ycc420_scalar, to_y_scalar>(top, bottom, pairs, y_top, y_bottom, cr, cb);
}

extern const KernelTable kScalarKernels = {
    .name = "scalar",
    .to_ycc = to_ycc_scalar,
    .to_ycc_sums = to_ycc_sums_scalar,
    .to_ycc420_rows = to_ycc420_rows_scalar,
    .from_ycc = from_ycc_scalar,
    .from_ycc420 = from_ycc420_scalar,
};

}  // namespace pixkit::detail
