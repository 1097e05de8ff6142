/*
 * Builds and keeps the single set of input and output frames the benchmarks work on. A request for
 * a new geometry drops the current set, allocates all buffers, fills the RGB input with seeded
 * random bytes and runs the forward conversions to produce the reverse ones' inputs. Repeated
 * requests for the same geometry get the existing set back, with whatever was written to it since.
 */
#include "frames.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <utility>

#include "pixkit.h"

namespace bench {

Buffer::Buffer(std::size_t bytes) {
  // aligned_alloc takes a size that is a multiple of the alignment, so 100 bytes become 128; a
  // request for 0 still allocates 64.
  const std::size_t rounded = (bytes + 63) / 64 * 64;
  data_ = std::aligned_alloc(64, rounded == 0 ? 64 : rounded);
  if (data_ == nullptr) throw std::bad_alloc();
  std::memset(data_, 0, rounded);
}

Buffer::Buffer(Buffer &&other) noexcept : data_(other.data_) { other.data_ = nullptr; }

// The swap leaves the old allocation with `other`, whose destructor frees it.
Buffer &Buffer::operator=(Buffer &&other) noexcept {
  std::swap(data_, other.data_);
  return *this;
}

Buffer::~Buffer() { std::free(data_); }

std::string Geometry::label() const {
  return std::to_string(width) + "x" + std::to_string(height) + (adjacent ? "-b2b" : "");
}

std::size_t Frames::yuv_floats() const {
  return pixkit_yuv420_floats(geometry.height, geometry.width);
}

namespace {

void make_planes(const Geometry &g, Planes &p) {
  const std::size_t n = g.pixels();
  float *base[3];
  if (g.adjacent) {
    p.storage[0] = Buffer(3 * n * sizeof(float));
    // storage[0] owns all three planes here; the other two stay empty.
    for (int i = 0; i < 3; ++i) base[i] = p.storage[0].as<float>() + i * n;
  } else {
    for (int i = 0; i < 3; ++i) {
      p.storage[i] = Buffer(n * sizeof(float));
      base[i] = p.storage[i].as<float>();
    }
  }
  p.y = base[0];
  p.cr = base[1];
  p.cb = base[2];
  const std::size_t w = static_cast<std::size_t>(g.width);
  for (int r = 0; r < g.height; ++r) {
    p.y_rows.push_back(p.y + r * w);
    p.cr_rows.push_back(p.cr + r * w);
    p.cb_rows.push_back(p.cb + r * w);
  }
}

std::unique_ptr<Frames> build(const Geometry &g) {
  auto f = std::make_unique<Frames>();
  f->geometry = g;
  const std::size_t n = g.pixels();
  f->rgb_in = Buffer(3 * n);
  f->rgb_out = Buffer(3 * n);
  make_planes(g, f->planes_in);
  make_planes(g, f->planes_out);
  f->yuv_in = Buffer(f->yuv_floats() * sizeof(float));
  f->yuv_out = Buffer(f->yuv_floats() * sizeof(float));

  std::mt19937_64 rng(20261220);
  unsigned char *rgb = f->rgb_in.as<unsigned char>();
  for (std::size_t i = 0; i < 3 * n; i += 8) {
    const std::uint64_t v = rng();
    // The last copy is cut to the bytes left: of 9 bytes, the second pass writes 1.
    std::memcpy(rgb + i, &v, 3 * n - i < 8 ? 3 * n - i : 8);
  }
  // Realistic inputs for the reverse conversions: what the forward ones make.
  rgb2ycrcb(rgb, static_cast<int>(n), f->planes_in.y, f->planes_in.cr, f->planes_in.cb);
  rgb2yuv(rgb, g.height, g.width, f->yuv_in.as<float>());
  return f;
}

}  // namespace

// The returned reference dangles once a call asks for a different geometry.
Frames &frames_for(const Geometry &g) {
  static std::unique_ptr<Frames> current;
  if (!current || current->geometry.width != g.width || current->geometry.height != g.height ||
      current->geometry.adjacent != g.adjacent) {
    current.reset();  // free the old frames before allocating the new ones
    current = build(g);
  }
  return *current;
}

}  // namespace bench
