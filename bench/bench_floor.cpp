// The memory-traffic floor of each conversion, on the same frames.
#include <cstdint>

#include "floor.h"
#include "suite.h"

namespace bench {
namespace {

// Bytes read and written per pixel: RGB bytes and float planes, the 4:2:0
// chroma planes holding one float per four pixels.
double bytes_per_pixel(Conversion c) {
  // The switch has no default, so a compiler that warns about unhandled enumerators can point here
  // when a conversion is added.
  switch (c) {
    case Conversion::rgb2ycrcb:
    case Conversion::rgb2ycrcb_wm:
    case Conversion::ycrcb2rgb: return 3 + 3 * 4;
    case Conversion::rgb2yuv:
    case Conversion::yuv2rgb:
    case Conversion::rgb2yuv_rows:  // no floor of their own: main.cpp
    // Each chroma plane costs 4 bytes per four pixels, so the two add 2 bytes per pixel to 3 for
    // RGB and 4 for luma. A 1920x1080 frame counts 2073600 * 9 = 18662400 bytes.
    case Conversion::yuv2rgb_rows: return 3 + 4 + 2;
  }
  return 0;
}

// 64 bytes is the widest vector in floor.cpp, whose aligned loads and stores fault on an address
// that is not a multiple of the vector size.
bool aligned(const void *p) { return reinterpret_cast<std::uintptr_t>(p) % 64 == 0; }

void floor_once(Conversion c, Frames &f, Stores stores) {
  const std::size_t n = f.geometry.pixels();
  // The 4:2:0 buffer holds n luma floats, then two chroma planes of q floats each. With n = 128
  // and q = 32 the planes start at floats 0, 128 and 160.
  const std::size_t q = n / 4;
  const unsigned char *rgb = f.rgb_in.as<unsigned char>();
  switch (c) {
    case Conversion::rgb2ycrcb:
    case Conversion::rgb2ycrcb_wm:
      floor_rgb_to_planes(rgb, n, f.planes_out.y, f.planes_out.cr, f.planes_out.cb, stores);
      break;
    case Conversion::ycrcb2rgb:
      floor_planes_to_rgb(f.planes_in.y, f.planes_in.cr, f.planes_in.cb, n,
                          f.rgb_out.as<unsigned char>(), stores);
      break;
    case Conversion::rgb2yuv:
    case Conversion::rgb2yuv_rows: {
      float *yuv = f.yuv_out.as<float>();
      floor_rgb_to_420(rgb, n, yuv, yuv + n, yuv + n + q, stores);
      break;
    }
    case Conversion::yuv2rgb:
    case Conversion::yuv2rgb_rows: {
      const float *yuv = f.yuv_in.as<float>();
      floor_420_to_rgb(yuv, yuv + n, yuv + n + q, n, f.rgb_out.as<unsigned char>(), stores);
      break;
    }
  }
  // Makes the compiler assume the output is read, so the stores cannot be removed as dead.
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
  return c == Conversion::ycrcb2rgb || c == Conversion::yuv2rgb || c == Conversion::yuv2rgb_rows;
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
    // The plane-runs floor is registered only where there are several outputs to take in turn.
    if (stores == Stores::plane_runs && one_output(c)) continue;
    const char *path = floor_path(stores);
    // The lambda runs after this function has returned, so it captures c, g and stores by value;
    // capturing the reference g this way copies the geometry.
    benchmark::RegisterBenchmark(
        bench_name(c, path, g).c_str(), [c, g, stores](benchmark::State &state) {
          Frames &f = frames_for(g);
          // Checked before the timing loop, so a frame size with misaligned planes is reported as
          // an error instead of faulting inside a floor.
          if (!all_aligned(f)) {
            state.SkipWithError("planes not 64-byte aligned");
            return;
          }
          state.SetLabel(floor_isa());
          for (auto _ : state) floor_once(c, f, stores);
          count_pixels(state, g);
          // The bytes of one frame become an integer before they are multiplied by the iteration
          // count.
          state.SetBytesProcessed(state.iterations() *
                                  static_cast<std::int64_t>(bytes_per_pixel(c) * g.pixels()));
        });
  }
}

}  // namespace bench
