// Memory-traffic floors: kernels that read and write exactly the bytes a
// conversion must touch and compute nothing, so their speed bounds what any
// conversion of that shape can reach. The widest vectors the CPU runs are
// chosen at run time; stores either go through the caches (best while the
// frame fits in them) or around them (non-temporal, best for large frames).
#ifndef PIXKIT_BENCH_FLOOR_H
#define PIXKIT_BENCH_FLOOR_H

#include <cstddef>
#include <cstdint>

namespace bench {

enum class Stores { cached, streaming };

// The vector width used, for the report: "avx512", "avx2", "sse2" or
// "portable".
const char *floor_isa();

// Every pointer must be 64-byte aligned for Stores::streaming.
// 3 bytes per pixel in, three planes of 4 bytes per pixel out
// (rgb2ycrcb, rgb2ycrcb_wm).
void floor_rgb_to_planes(const std::uint8_t *rgb, std::size_t n, float *y, float *cr, float *cb,
                         Stores stores);
// Three planes in, 3 bytes per pixel out (ycrcb2rgb).
void floor_planes_to_rgb(const float *y, const float *cr, const float *cb, std::size_t n,
                         std::uint8_t *rgb, Stores stores);
// 3 bytes per pixel in; 4 bytes per pixel of Y and 1 byte per pixel each of
// Cr and Cb out (rgb2yuv: one float per 2x2 block).
void floor_rgb_to_420(const std::uint8_t *rgb, std::size_t n, float *y, float *cr, float *cb,
                      Stores stores);
// The reverse of floor_rgb_to_420 (yuv2rgb).
void floor_420_to_rgb(const float *y, const float *cr, const float *cb, std::size_t n,
                      std::uint8_t *rgb, Stores stores);

}  // namespace bench

#endif  // PIXKIT_BENCH_FLOOR_H
