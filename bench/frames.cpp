/*
 * Builds the benchmark frames on demand and decides how many copies of them a cold run cycles
 * through. The frame store holds one geometry at a time: its first entry gets generated RGB plus
 * the inputs converted from it, and later entries are cloned from that one. The rotation count
 * comes from the detected cache size and the bytes a call touches, and allocates nothing itself.
 * Asking for another geometry destroys all stored frames, so references and row pointers taken
 * earlier must not be used afterwards.
 */
#include "frames.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <random>
#include <utility>

#include "pixkit.h"

namespace bench {

Buffer::Buffer(std::size_t bytes) {
  // aligned_alloc is given a multiple of the alignment: 100 bytes become 163 / 64 * 64 = 128. An
  // empty request still gets 64 bytes, so a null result can only mean failure.
  const std::size_t rounded = (bytes + 63) / 64 * 64;
  data_ = std::aligned_alloc(64, rounded == 0 ? 64 : rounded);
  if (data_ == nullptr) throw std::bad_alloc();
  std::memset(data_, 0, rounded);
}

Buffer::Buffer(Buffer &&other) noexcept : data_(other.data_) { other.data_ = nullptr; }

Buffer &Buffer::operator=(Buffer &&other) noexcept {
  // The old block moves into `other` and is freed by its destructor; for a temporary, that is at
  // the end of the assignment.
  std::swap(data_, other.data_);
  return *this;
}

Buffer::~Buffer() { std::free(data_); }

std::string Geometry::label() const {
  return std::to_string(width) + "x" + std::to_string(height) + (adjacent ? "-b2b" : "") +
         (cold ? "-cold" : "");
}

namespace {

// "32768K" and the like, as sysfs writes cache sizes.
std::size_t parse_size(const std::string &text) {
  // "32768K" gives 32768 << 10 = 33554432. Text without leading digits gives 0, which the caller
  // takes as unknown.
  std::size_t value = 0, i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = 10 * value + (text[i] - '0');
  if (i < text.size() && text[i] == 'K') value <<= 10;
  if (i < text.size() && text[i] == 'M') value <<= 20;
  if (i < text.size() && text[i] == 'G') value <<= 30;
  return value;
}

std::string read_line(const std::string &path) {
  std::ifstream in(path);
  std::string line;
  // A file that cannot be opened leaves the line empty, which is how the cache scan finds its end.
  std::getline(in, line);
  return line;
}

// The data or unified cache of the highest level cpu0 reports. (sysconf's
// figure can be that of the whole host under a virtual machine: 384 MiB
// on one with 32 MiB of L3 per core complex.)
std::size_t sysfs_last_level() {
  int best_level = 0;
  std::size_t best = 0;
  for (int i = 0; i < 16; ++i) {
    const std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(i) + "/";
    const std::string level = read_line(dir + "level");
    if (level.empty()) break;
    if (read_line(dir + "type") == "Instruction") continue;
    const int l = std::atoi(level.c_str());
    const std::size_t size = parse_size(read_line(dir + "size"));
    // A level whose size cannot be read is passed over, so the best lower level stands.
    if (l > best_level && size > 0) best_level = l, best = size;
  }
  return best;
}

}  // namespace

std::size_t last_level_cache_bytes() {
  // Detection runs once, on the first call; later calls return the stored figure.
  static const std::size_t bytes = [] {
    if (const std::size_t s = sysfs_last_level()) return s;
#if defined(_SC_LEVEL3_CACHE_SIZE)
    for (int name : {_SC_LEVEL3_CACHE_SIZE, _SC_LEVEL2_CACHE_SIZE}) {
      const long s = sysconf(name);
      if (s > 0) return static_cast<std::size_t>(s);
    }
#endif
    return std::size_t{32} << 20;
  }();
  return bytes;
}

std::size_t rotation(const Geometry &g, double bytes_per_pixel) {
  if (!g.cold) return 1;
  const double frame = bytes_per_pixel * static_cast<double>(g.pixels());
  // With a 32 MiB cache and 15 bytes per pixel, 1920x1080 gives 67108864 / 31104000 = 2.16, so 3
  // copies. 3840x2160 gives 1, raised to 2 so that consecutive calls use different frames.
  const double copies = std::ceil(2.0 * static_cast<double>(last_level_cache_bytes()) / frame);
  return copies < 2 ? 2 : static_cast<std::size_t>(copies);
}

std::size_t Frames::yuv_floats() const {
  return pixkit_yuv420_floats(geometry.height, geometry.width);
}

namespace {

void make_planes(const Geometry &g, Planes &p) {
  const std::size_t n = g.pixels();
  float *base[3];
  if (g.adjacent) {
    // Only storage[0] owns memory here, so code that handles both layouts must go through y, cr
    // and cb.
    p.storage[0] = Buffer(3 * n * sizeof(float));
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
    // Rows are appended, so `p` must arrive with empty tables.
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

  // The fixed seed gives the same pixels in every run.
  std::mt19937_64 rng(20261220);
  unsigned char *rgb = f->rgb_in.as<unsigned char>();
  for (std::size_t i = 0; i < 3 * n; i += 8) {
    const std::uint64_t v = rng();
    // The last step copies only what is left: 12 bytes are written as 8, then 4.
    std::memcpy(rgb + i, &v, 3 * n - i < 8 ? 3 * n - i : 8);
  }
  // Realistic inputs for the reverse conversions: what the forward ones make.
  rgb2ycrcb(rgb, static_cast<int>(n), f->planes_in.y, f->planes_in.cr, f->planes_in.cb);
  rgb2yuv(rgb, g.height, g.width, f->yuv_in.as<float>());
  return f;
}

// Another copy of f: the same inputs in buffers of their own.
std::unique_ptr<Frames> copy_of(const Frames &f) {
  auto c = std::make_unique<Frames>();
  const Geometry &g = f.geometry;
  c->geometry = g;
  const std::size_t n = g.pixels();
  c->rgb_in = Buffer(3 * n);
  c->rgb_out = Buffer(3 * n);
  make_planes(g, c->planes_in);
  make_planes(g, c->planes_out);
  c->yuv_in = Buffer(f.yuv_floats() * sizeof(float));
  c->yuv_out = Buffer(f.yuv_floats() * sizeof(float));
  std::memcpy(c->rgb_in.as<void>(), f.rgb_in.as<void>(), 3 * n);
  std::memcpy(c->planes_in.y, f.planes_in.y, n * sizeof(float));
  std::memcpy(c->planes_in.cr, f.planes_in.cr, n * sizeof(float));
  std::memcpy(c->planes_in.cb, f.planes_in.cb, n * sizeof(float));
  std::memcpy(c->yuv_in.as<void>(), f.yuv_in.as<void>(), f.yuv_floats() * sizeof(float));
  return c;
}

}  // namespace

Frames &frames_for(const Geometry &g, std::size_t copy) {
  static std::vector<std::unique_ptr<Frames>> current;
  // `cold` is left out of the comparison, so switching between warm and cold keeps the frames.
  if (current.empty() || current[0]->geometry.width != g.width ||
      current[0]->geometry.height != g.height || current[0]->geometry.adjacent != g.adjacent) {
    current.clear();  // free the old frames before allocating the new ones
    Geometry warm = g;
    warm.cold = false;
    current.push_back(build(warm));
  }
  while (current.size() <= copy) current.push_back(copy_of(*current[0]));
  // Growing the list moves only the owning pointers, so references to earlier copies of this
  // geometry stay valid.
  return *current[copy];
}

}  // namespace bench
