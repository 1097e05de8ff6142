// Row kernels of the colour conversions: the table type every kernel set
// fills, and the scalar set's kernels. The public functions in rgb.cpp do
// the size arithmetic and row walking; a kernel converts one contiguous run.
// Every kernel set gives the bits of the scalar set for every input, and
// runs under round-to-nearest with exceptions masked (see fp_guard.h).
#ifndef PIXKIT_RGB_KERNELS_H
#define PIXKIT_RGB_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace pixkit::detail {

struct ChannelSums {
  std::uint64_t r, g, b;
};

// The length of a 4:2:0 row kernel: a count of column pairs, each two
// pixels of the row that share one Cr and one Cb sample. A type of its own,
// so that a 4:2:0 kernel never has the type of its full-resolution
// counterpart and a table with the two swapped does not compile; an enum
// on size_t, so that it is passed and compiled exactly as the size_t.
// Made with ColumnPairs{n}, read with static_cast<std::size_t>.
enum class ColumnPairs : std::size_t {};

// The five row kernels of one kernel set, and its name. Each set's file
// defines one, filled by field name. Kernels may write with streaming
// stores and never fence them: every public conversion fences once, after
// its kernels (rgb.cpp).
struct KernelTable {
  const char *name;
  // Y, Cr and Cb of n pixels.
  void (*to_ycc)(const std::uint8_t *rgb, std::size_t n, float *y, float *cr, float *cb);
  // The same, also adding every channel value to *sums.
  void (*to_ycc_sums)(const std::uint8_t *rgb, std::size_t n, float *y, float *cr, float *cb,
                      ChannelSums *sums);
  // One 4:2:0 block row, its two image rows at any two addresses: Y of the
  // 2 * pairs pixels of each row, and Cr and Cb of pixel 2j of the top row
  // at element j.
  void (*to_ycc420_rows)(const std::uint8_t *top, const std::uint8_t *bottom, ColumnPairs pairs,
                         float *y_top, float *y_bottom, float *cr, float *cb);
  // Rebuilds n pixels from three runs of n floats.
  void (*from_ycc)(const float *y, const float *cr, const float *cb, std::size_t n,
                   std::uint8_t *rgb);
  // Rebuilds 2 * pairs pixels; pixel c uses cr[c / 2] and cb[c / 2].
  void (*from_ycc420)(const float *y, const float *cr, const float *cb, ColumnPairs pairs,
                      std::uint8_t *rgb);
};

// The reference set: always built, and the one used on CPUs without a
// faster set. Its kernels also finish the tails of the vector kernels.
extern const KernelTable kScalarKernels;
void to_ycc_scalar(const std::uint8_t *rgb, std::size_t n, float *y, float *cr, float *cb);
void to_ycc_sums_scalar(const std::uint8_t *rgb, std::size_t n, float *y, float *cr, float *cb,
                        ChannelSums *sums);
void to_ycc420_rows_scalar(const std::uint8_t *top, const std::uint8_t *bottom, ColumnPairs pairs,
                           float *y_top, float *y_bottom, float *cr, float *cb);
// The two halves of a block row, for the vector kernels' heads and tails:
// Y of n pixels; and the top row alone, Y of 2 * pairs pixels with Cr and
// Cb of pixel 2j at element j.
void to_y_scalar(const std::uint8_t *rgb, std::size_t n, float *y);
void to_ycc420_scalar(const std::uint8_t *rgb, ColumnPairs pairs, float *y, float *cr, float *cb);
void from_ycc_scalar(const float *y, const float *cr, const float *cb, std::size_t n,
                     std::uint8_t *rgb);
void from_ycc420_scalar(const float *y, const float *cr, const float *cb, ColumnPairs pairs,
                        std::uint8_t *rgb);

namespace {

// A block row as its two rows, by a set's kernel of the top row (Y, and Cr
// and Cb of the even pixels) and its luma kernel for the bottom row: the
// form of the sets without a row-pair step of their own. A template of the
// unnamed namespace, so each set's file gets its own copy.
template <auto kTopRow, auto kLuma>
void ycc420_rows_by_row(const std::uint8_t *top, const std::uint8_t *bottom, ColumnPairs pairs,
                        float *y_top, float *y_bottom, float *cr, float *cb) {
  kTopRow(top, pairs, y_top, cr, cb);
  kLuma(bottom, 2 * static_cast<std::size_t>(pairs), y_bottom);
}

}  // namespace
}  // namespace pixkit::detail

#endif  // PIXKIT_RGB_KERNELS_H
