// libyuv's 8-bit RGB <-> I420 ("RAW" is R, G, B in memory, as ours). It
// writes bytes with averaged chroma where we write exact floats; the
// comparison is with what a user would reach for today.
#include <libyuv.h>

#include <memory>
#include <vector>

#include "peers.h"
#include "suite.h"

namespace bench {
namespace {

struct I420 {
  Buffer y, u, v;
  int wy, wc;
  explicit I420(const Geometry &g)
      : y(g.pixels()), u(g.pixels() / 4), v(g.pixels() / 4), wy(g.width), wc(g.width / 2) {}
};

// Its bytes per pixel: RGB, and 1.5 bytes of I420.
constexpr double kBytesPerPixel = 3 + 1.5;

void to_i420(benchmark::State &state, const Geometry &g) {
  std::vector<Frames *> frames;
  std::vector<std::unique_ptr<I420>> outs;
  for (std::size_t i = 0, n = rotate_over(state, g, kBytesPerPixel); i < n; ++i) {
    frames.push_back(&frames_for(g, i));
    outs.push_back(std::make_unique<I420>(g));
  }
  std::size_t i = 0;
  for (auto _ : state) {
    I420 &out = *outs[i];
    libyuv::RAWToI420(frames[i]->rgb_in.as<uint8_t>(), 3 * g.width, out.y.as<uint8_t>(), out.wy,
                      out.u.as<uint8_t>(), out.wc, out.v.as<uint8_t>(), out.wc, g.width, g.height);
    if (++i == frames.size()) i = 0;
    benchmark::ClobberMemory();
  }
  count_pixels(state, g);
}

void from_i420(benchmark::State &state, const Geometry &g) {
  std::vector<Frames *> frames;
  std::vector<std::unique_ptr<I420>> ins;
  for (std::size_t i = 0, n = rotate_over(state, g, kBytesPerPixel); i < n; ++i) {
    frames.push_back(&frames_for(g, i));
    ins.push_back(std::make_unique<I420>(g));
    I420 &in = *ins.back();
    libyuv::RAWToI420(frames[i]->rgb_in.as<uint8_t>(), 3 * g.width, in.y.as<uint8_t>(), in.wy,
                      in.u.as<uint8_t>(), in.wc, in.v.as<uint8_t>(), in.wc, g.width, g.height);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    const I420 &in = *ins[i];
    libyuv::I420ToRAW(in.y.as<uint8_t>(), in.wy, in.u.as<uint8_t>(), in.wc, in.v.as<uint8_t>(),
                      in.wc, frames[i]->rgb_out.as<uint8_t>(), 3 * g.width, g.width, g.height);
    if (++i == frames.size()) i = 0;
    benchmark::ClobberMemory();
  }
  count_pixels(state, g);
}

}  // namespace

void register_libyuv(Conversion c, const Geometry &g) {
  const std::string n = bench_name(c, "libyuv", g);
  switch (peers_of(c).libyuv) {
    case LibyuvPeer::to_i420: benchmark::RegisterBenchmark(n.c_str(), to_i420, g); break;
    case LibyuvPeer::from_i420: benchmark::RegisterBenchmark(n.c_str(), from_i420, g); break;
    case LibyuvPeer::none: break;
  }
}

}  // namespace bench
