// pixkit's own paths: the public functions (the kernel set chosen at load
// time) and each kernel set this CPU can run, through the same entry code.
#include <cstddef>
#include <vector>

#include "pixkit.h"
#include "rgb_conversions.h"
#include "rgb_kernel_sets.h"
#include "suite.h"
#include "support/conversion_calls.h"

namespace bench {
namespace {

using pixkit::detail::KernelTable;

// The operands of frame f for the table of conversion calls; the
// block-row functions get every block row in one call.
pixkit::calls::Operands operands(Frames &f, double *means) {
  const Geometry &g = f.geometry;
  const Planes &in = f.planes_in;
  Planes &out = f.planes_out;
  return {.height = g.height,
          .width = g.width,
          .first = 0,
          .count = g.height / 2,
          .rgb = f.rgb_in.as<unsigned char>(),
          .y_in = in.y_rows.data(),
          .cr_in = in.cr_rows.data(),
          .cb_in = in.cb_rows.data(),
          .yuv_in = f.yuv_in.as<float>(),
          .y = out.y,
          .cr = out.cr,
          .cb = out.cb,
          .y_rows = out.y_rows.data(),
          .cr_rows = out.cr_rows.data(),
          .cb_rows = out.cb_rows.data(),
          .y_mean = &means[0],
          .cr_mean = &means[1],
          .cb_mean = &means[2],
          .yuv = f.yuv_out.as<float>(),
          .rgb_out = f.rgb_out.as<unsigned char>()};
}

void add(Conversion c, const std::string &path, const KernelTable *k, const Geometry &g) {
  benchmark::RegisterBenchmark(bench_name(c, path, g).c_str(), [c, k, g](benchmark::State &state) {
    const pixkit::calls::Entry &e = pixkit::calls::entry_of(c);
    double means[3];
    std::vector<pixkit::calls::Operands> frames;
    for (std::size_t i = 0, n = rotate_over(state, g, bytes_per_pixel(c)); i < n; ++i)
      frames.push_back(operands(frames_for(g, i), means));
    std::size_t i = 0;
    for (auto _ : state) {
      e.call(k, frames[i]);
      if (e.outputs & pixkit::calls::kMeans)
        benchmark::DoNotOptimize(means[0] + means[1] + means[2]);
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
