// libyuv's 8-bit RGB <-> I420 ("RAW" is R, G, B in memory, as ours). It
// writes bytes with averaged chroma where we write exact floats; the
// comparison is with what a user would reach for today.
#include <libyuv.h>

#include "suite.h"

namespace bench {
namespace {

struct I420 {
  Buffer y, u, v;
  int wy, wc;
  explicit I420(const Geometry &g)
      : y(g.pixels()), u(g.pixels() / 4), v(g.pixels() / 4), wy(g.width), wc(g.width / 2) {}
};

void to_i420(benchmark::State &state, const Geometry &g) {
  Frames &f = frames_for(g);
  I420 out(g);
  for (auto _ : state) {
    libyuv::RAWToI420(f.rgb_in.as<uint8_t>(), 3 * g.width, out.y.as<uint8_t>(), out.wy,
                      out.u.as<uint8_t>(), out.wc, out.v.as<uint8_t>(), out.wc, g.width, g.height);
    benchmark::ClobberMemory();
  }
  count_pixels(state, g);
}

void from_i420(benchmark::State &state, const Geometry &g) {
  Frames &f = frames_for(g);
  I420 in(g);
  libyuv::RAWToI420(f.rgb_in.as<uint8_t>(), 3 * g.width, in.y.as<uint8_t>(), in.wy,
                    in.u.as<uint8_t>(), in.wc, in.v.as<uint8_t>(), in.wc, g.width, g.height);
  for (auto _ : state) {
    libyuv::I420ToRAW(in.y.as<uint8_t>(), in.wy, in.u.as<uint8_t>(), in.wc, in.v.as<uint8_t>(),
                      in.wc, f.rgb_out.as<uint8_t>(), 3 * g.width, g.width, g.height);
    benchmark::ClobberMemory();
  }
  count_pixels(state, g);
}

}  // namespace

void register_libyuv(Conversion c, const Geometry &g) {
  const std::string n = bench_name(c, "libyuv", g);
  if (c == Conversion::rgb2yuv) benchmark::RegisterBenchmark(n.c_str(), to_i420, g);
  if (c == Conversion::yuv2rgb) benchmark::RegisterBenchmark(n.c_str(), from_i420, g);
}

}  // namespace bench
