// Frames shared by the benchmarks: random RGB input, the float planes and
// 4:2:0 buffer converted from it (inputs of the reverse conversions), and
// output buffers. Built on first use for one geometry at a time, so a 4K run
// does not keep every size in memory.
//
// Two modes. Warm: every call of an entry converts the same frame, so a
// 1080p frame stays in the last-level cache between calls and a 4K one
// keeps most of its input there (its outputs stream past the cache).
// Cold: the calls rotate over copies of the frame that touch together at
// least twice the last-level cache, so every call finds its data in
// memory, as a program that converts a stream of frames does.
#ifndef PIXKIT_BENCH_FRAMES_H
#define PIXKIT_BENCH_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// 64-byte aligned, zero-filled (so every page is mapped before timing).
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(std::size_t bytes);
  Buffer(Buffer &&other) noexcept;
  Buffer &operator=(Buffer &&other) noexcept;
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;
  ~Buffer();

  template <class T>
  T *as() const {
    return static_cast<T *>(data_);
  }

 private:
  void *data_ = nullptr;
};

struct Geometry {
  int width, height;
  // Planes in one allocation, back to back, instead of one allocation each:
  // with 4096-wide frames their starts then share their low 18 address bits.
  bool adjacent;
  // Cold mode: "<width>x<height>-cold"; the frames are the warm ones plus copies.
  bool cold = false;

  std::size_t pixels() const { return static_cast<std::size_t>(width) * height; }
  std::string label() const;
};

// The size of the last-level cache of cpu0 (sysfs, else sysconf, else 32 MiB).
std::size_t last_level_cache_bytes();

// The number of frames an entry of `g` rotates over when one call reads and
// writes bytes_per_pixel bytes of each pixel: 1 when warm; when cold, enough
// for twice the last-level cache, and at least 2.
std::size_t rotation(const Geometry &g, double bytes_per_pixel);

// Three full-resolution float planes with row tables over them.
struct Planes {
  Buffer storage[3];
  float *y, *cr, *cb;
  std::vector<float *> y_rows, cr_rows, cb_rows;
};

struct Frames {
  Geometry geometry;
  Buffer rgb_in;     // random bytes
  Planes planes_in;  // rgb2ycrcb of rgb_in
  Buffer yuv_in;     // rgb2yuv of rgb_in
  Buffer rgb_out;
  Planes planes_out;
  Buffer yuv_out;

  std::size_t yuv_floats() const;
};

// Copy `copy` of the frames for `g` (same inputs, outputs of its own),
// replacing those of any other geometry; warm and cold share them.
Frames &frames_for(const Geometry &g, std::size_t copy = 0);

}  // namespace bench

#endif  // PIXKIT_BENCH_FRAMES_H
