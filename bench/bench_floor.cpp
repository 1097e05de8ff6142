// The memory-traffic floor of each conversion, on the same frames.
#include <cstdint>
#include <vector>

#include "floor.h"
#include "peers.h"
#include "suite.h"

namespace bench {

// Bytes read and written per pixel: RGB bytes and float planes, the 4:2:0
// chroma planes holding one float per four pixels.
double bytes_per_pixel(Conversion c) {
  switch (peers_of(c).shape) {
    case Shape::rgb_to_planes:
    case Shape::planes_to_rgb: return 3 + 3 * 4;
    case Shape::rgb_to_420:
    case Shape::yuv420_to_rgb: return 3 + 4 + 2;
  }
  return 0;
}

namespace {

// 64 bytes is the widest vector in floor.cpp, whose aligned loads and stores fault on an address
// that is not a multiple of the vector size.
bool aligned(const void *p) { return reinterpret_cast<std::uintptr_t>(p) % 64 == 0; }

// The floor's samples of real output: the inputs of the reverse
// conversions are the forward ones' outputs, and the reverse ones give the
// RGB input back.
void floor_once(Conversion c, Frames &f, Stores stores) {
  const std::size_t n = f.geometry.pixels();
  const std::size_t q = n / 4;
  const unsigned char *rgb = f.rgb_in.as<unsigned char>();
  const Planes &planes = f.planes_in;
  const float *yuv_in = f.yuv_in.as<float>();
  switch (peers_of(c).shape) {
    case Shape::rgb_to_planes:
      floor_rgb_to_planes(rgb, n, f.planes_out.y, f.planes_out.cr, f.planes_out.cb, stores,
                          {{planes.y, planes.cr, planes.cb}});
      break;
    case Shape::planes_to_rgb:
      floor_planes_to_rgb(planes.y, planes.cr, planes.cb, n, f.rgb_out.as<unsigned char>(), stores,
                          {{rgb}});
      break;
    case Shape::rgb_to_420: {
      float *yuv = f.yuv_out.as<float>();
      floor_rgb_to_420(rgb, n, yuv, yuv + n, yuv + n + q, stores,
                       {{yuv_in, yuv_in + n, yuv_in + n + q}});
      break;
    }
    case Shape::yuv420_to_rgb:
      floor_420_to_rgb(yuv_in, yuv_in + n, yuv_in + n + q, n, f.rgb_out.as<unsigned char>(), stores,
                       {{rgb}});
      break;
  }
  benchmark::ClobberMemory();
}

// The chroma starts depend on the frame size as well as on the allocation. From an aligned base, n
// = 128 puts the second chroma plane at byte 640, a multiple of 64, but n = 32 puts it at float
// 40, byte 160, which is not.
bool all_aligned(const Frames &f) {
  const std::size_t n = f.geometry.pixels();
  const float *yi = f.yuv_in.as<float>(), *yo = f.yuv_out.as<float>();
  const Planes &a = f.planes_in, &b = f.planes_out;
  const void *starts[] = {f.rgb_in.as<void>(),
                          f.rgb_out.as<void>(),
                          a.y,
                          a.cr,
                          a.cb,
                          b.y,
                          b.cr,
                          b.cb,
                          yi + n,
                          yi + n + n / 4,
                          yo + n,
                          yo + n + n / 4};
  for (const void *p : starts)
    if (!aligned(p)) return false;
  return true;
}

// One output: the plane runs are the streaming floor itself.
bool one_output(Conversion c) {
  const Shape s = peers_of(c).shape;
  return s == Shape::planes_to_rgb || s == Shape::yuv420_to_rgb;
}

const char *floor_path(Stores stores) {
  switch (stores) {
    case Stores::cached: return "floor-cached";
    case Stores::streaming: return "floor-stream";
    case Stores::plane_runs: return "floor-planes";
    case Stores::two_pass: return "floor-2pass";
  }
  return "?";
}

}  // namespace

// Paths "floor-cached", "floor-stream", "floor-planes" (conversions with
// several output planes) and "floor-2pass": see Stores in floor.h.
void register_floors(Conversion c, const Geometry &g) {
  for (Stores stores : {Stores::cached, Stores::streaming, Stores::plane_runs, Stores::two_pass}) {
    if (stores == Stores::plane_runs && one_output(c)) continue;
    const char *path = floor_path(stores);
    benchmark::RegisterBenchmark(
        bench_name(c, path, g).c_str(), [c, g, stores](benchmark::State &state) {
          std::vector<Frames *> frames;
          for (std::size_t i = 0, n = rotate_over(state, g, bytes_per_pixel(c)); i < n; ++i) {
            frames.push_back(&frames_for(g, i));
            if (!all_aligned(*frames.back())) {
              state.SkipWithError("planes not 64-byte aligned");
              return;
            }
          }
          state.SetLabel(floor_isa());
          std::size_t i = 0;
          for (auto _ : state) {
            floor_once(c, *frames[i], stores);
            if (++i == frames.size()) i = 0;
          }
          count_pixels(state, g);
          state.SetBytesProcessed(state.iterations() *
                                  static_cast<std::int64_t>(bytes_per_pixel(c) * g.pixels()));
        });
  }
}

}  // namespace bench
