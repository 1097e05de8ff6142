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

// The six row kernels of one kernel set, and its name. Each set's file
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
  // Y of n pixels.
  void (*to_y)(const std::uint8_t *rgb, std::size_t n, float *y);
  // Top row of a 4:2:0 row pair: Y of 2 * pairs pixels, and Cr and Cb of
  // pixel 2j at element j.
  void (*to_ycc420)(const std::uint8_t *rgb, ColumnPairs pairs, float *y, float *cr, float *cb);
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
void to_y_scalar(const std::uint8_t *rgb, std::size_t n, float *y);
void to_ycc420_scalar(const std::uint8_t *rgb, ColumnPairs pairs, float *y, float *cr, float *cb);
void from_ycc_scalar(const float *y, const float *cr, const float *cb, std::size_t n,
                     std::uint8_t *rgb);
void from_ycc420_scalar(const float *y, const float *cr, const float *cb, ColumnPairs pairs,
                        std::uint8_t *rgb);

}  // namespace pixkit::detail

#endif  // PIXKIT_RGB_KERNELS_H
