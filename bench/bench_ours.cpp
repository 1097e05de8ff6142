// pixkit's own paths: the public functions (the kernel set chosen at load
// time) and each kernel set this CPU can run, through the same entry code.
#include <cstddef>
#include <vector>

#include "pixkit.h"
#include "rgb_conversions.h"
#include "rgb_kernel_sets.h"
#include "suite.h"

namespace bench {
namespace {

using pixkit::detail::KernelTable;

// Each conversion of the list once, on frame f; k is null for the public
// function. A conversion added to the list needs its run_<name> here, or
// this does not compile.
void run_rgb2ycrcb(const KernelTable *k, Frames &f) {
  Planes &out = f.planes_out;
  pixkit::call::rgb2ycrcb(k, f.rgb_in.as<unsigned char>(), static_cast<int>(f.geometry.pixels()),
                          out.y, out.cr, out.cb);
}

void run_ycrcb2rgb(const KernelTable *k, Frames &f) {
  const Geometry &g = f.geometry;
  Planes &in = f.planes_in;
  pixkit::call::ycrcb2rgb(k, in.y_rows.data(), in.cr_rows.data(), in.cb_rows.data(), g.height,
                          g.width, f.rgb_out.as<unsigned char>());
}

void run_rgb2ycrcb_wm(const KernelTable *k, Frames &f) {
  const Geometry &g = f.geometry;
  Planes &out = f.planes_out;
  double ym, crm, cbm;
  pixkit::call::rgb2ycrcb_wm(k, f.rgb_in.as<unsigned char>(), g.height, g.width, out.y_rows.data(),
                             &ym, out.cr_rows.data(), &crm, out.cb_rows.data(), &cbm);
  benchmark::DoNotOptimize(ym + crm + cbm);
}

void run_rgb2yuv(const KernelTable *k, Frames &f) {
  const Geometry &g = f.geometry;
  pixkit::call::rgb2yuv(k, f.rgb_in.as<unsigned char>(), g.height, g.width, f.yuv_out.as<float>());
}

void run_yuv2rgb(const KernelTable *k, Frames &f) {
  const Geometry &g = f.geometry;
  pixkit::call::yuv2rgb(k, f.yuv_in.as<float>(), g.height, g.width, f.rgb_out.as<unsigned char>());
}

// The block-row functions over every block row in one call.
void run_rgb2yuv_rows(const KernelTable *k, Frames &f) {
  const Geometry &g = f.geometry;
  pixkit::call::rgb2yuv_rows(k, f.rgb_in.as<unsigned char>(), g.height, g.width,
                             f.yuv_out.as<float>(), 0, g.height / 2);
}

void run_yuv2rgb_rows(const KernelTable *k, Frames &f) {
  const Geometry &g = f.geometry;
  pixkit::call::yuv2rgb_rows(k, f.yuv_in.as<float>(), g.height, g.width,
                             f.rgb_out.as<unsigned char>(), 0, g.height / 2);
}

using Run = void (*)(const KernelTable *, Frames &);
#define BENCH_RUN(fn) &run_##fn,
constexpr Run kRuns[] = {PIXKIT_CONVERSIONS(BENCH_RUN)};
#undef BENCH_RUN

void add(Conversion c, const std::string &path, const KernelTable *k, const Geometry &g) {
  benchmark::RegisterBenchmark(bench_name(c, path, g).c_str(), [c, k, g](benchmark::State &state) {
    std::vector<Frames *> frames;
    for (std::size_t i = 0, n = rotate_over(state, g, bytes_per_pixel(c)); i < n; ++i)
      frames.push_back(&frames_for(g, i));
    const Run run = kRuns[static_cast<std::size_t>(c)];
    std::size_t i = 0;
    for (auto _ : state) {
      run(k, *frames[i]);
      if (++i == frames.size()) i = 0;
      benchmark::ClobberMemory();
    }
    count_pixels(state, g);
  });
}

}  // namespace

void register_ours(Conversion c, const Geometry &g) {
  add(c, "public", nullptr, g);
  for (const KernelTable *k : pixkit::detail::runnable_tables()) add(c, k->name, k, g);
}

void register_call_cost() {
  // A short run, converted again and again in cache: the fixed cost of a
  // call (entry, floating-point guard, kernel start and tail) plus the pixels.
  auto one = [](const KernelTable *k, int npix) {
    return [k, npix](benchmark::State &state) {
      alignas(64) unsigned char rgb[3 * 16];
      alignas(64) float y[16], cr[16], cb[16];
      for (int i = 0; i < 3 * 16; ++i) rgb[i] = static_cast<unsigned char>(37 * i + 11);
      for (auto _ : state) {
        benchmark::DoNotOptimize(rgb);
        pixkit::call::rgb2ycrcb(k, rgb, npix, y, cr, cb);
        benchmark::ClobberMemory();
      }
      state.SetItemsProcessed(state.iterations() * npix);
    };
  };
  const pixkit::detail::RunnableTables sets = pixkit::detail::runnable_tables();
  for (int npix : {1, 16}) {
    const std::string prefix = "call" + std::to_string(npix) + "/";
    benchmark::RegisterBenchmark((prefix + "public").c_str(), one(nullptr, npix))
        ->Unit(benchmark::kNanosecond);
    for (const KernelTable *k : sets)
      benchmark::RegisterBenchmark((prefix + k->name).c_str(), one(k, npix))
          ->Unit(benchmark::kNanosecond);
  }
}

}  // namespace bench
