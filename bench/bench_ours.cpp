// pixkit's own paths: the public functions (the kernel set chosen at load
// time) and each kernel set this CPU can run, through the same entry code.
#include <cstddef>

#include "pixkit.h"
#include "rgb_conversions.h"
#include "rgb_kernel_sets.h"
#include "suite.h"

namespace bench {
namespace {

using pixkit::detail::KernelTable;

// Runs conversion c once; k is null for the public function.
void convert(Conversion c, const KernelTable *k, Frames &f) {
  const Geometry &g = f.geometry;
  const int n = static_cast<int>(g.pixels());
  const unsigned char *rgb = f.rgb_in.as<unsigned char>();
  Planes &out = f.planes_out;
  Planes &in = f.planes_in;
  double ym, crm, cbm;
  switch (c) {
    case Conversion::rgb2ycrcb:
      if (k)
        pixkit::detail::rgb2ycrcb_with(*k, rgb, n, out.y, out.cr, out.cb);
      else
        rgb2ycrcb(rgb, n, out.y, out.cr, out.cb);
      break;
    case Conversion::ycrcb2rgb:
      if (k)
        pixkit::detail::ycrcb2rgb_with(*k, in.y_rows.data(), in.cr_rows.data(),
                                       in.cb_rows.data(), g.height, g.width,
                                       f.rgb_out.as<unsigned char>());
      else
        ycrcb2rgb(in.y_rows.data(), in.cr_rows.data(), in.cb_rows.data(), g.height, g.width,
                  f.rgb_out.as<unsigned char>());
      break;
    case Conversion::rgb2ycrcb_wm:
      if (k)
        pixkit::detail::rgb2ycrcb_wm_with(*k, rgb, g.height, g.width, out.y_rows.data(), &ym,
                                          out.cr_rows.data(), &crm, out.cb_rows.data(), &cbm);
      else
        rgb2ycrcb_wm(rgb, g.height, g.width, out.y_rows.data(), &ym, out.cr_rows.data(), &crm,
                     out.cb_rows.data(), &cbm);
      benchmark::DoNotOptimize(ym + crm + cbm);
      break;
    case Conversion::rgb2yuv:
      if (k)
        pixkit::detail::rgb2yuv_with(*k, rgb, g.height, g.width, f.yuv_out.as<float>());
      else
        rgb2yuv(rgb, g.height, g.width, f.yuv_out.as<float>());
      break;
    case Conversion::yuv2rgb:
      if (k)
        pixkit::detail::yuv2rgb_with(*k, f.yuv_in.as<float>(), g.height, g.width,
                                     f.rgb_out.as<unsigned char>());
      else
        yuv2rgb(f.yuv_in.as<float>(), g.height, g.width, f.rgb_out.as<unsigned char>());
      break;
  }
  benchmark::ClobberMemory();
}

void add(Conversion c, const std::string &path, const KernelTable *k, const Geometry &g) {
  benchmark::RegisterBenchmark(bench_name(c, path, g).c_str(),
                               [c, k, g](benchmark::State &state) {
                                 Frames &f = frames_for(g);
                                 for (auto _ : state) convert(c, k, f);
                                 count_pixels(state, g);
                               });
}

}  // namespace

void register_ours(Conversion c, const Geometry &g) {
  add(c, "public", nullptr, g);
  const pixkit::detail::RunnableTables sets = pixkit::detail::runnable_tables();
  for (std::size_t i = 0; i < sets.count; ++i) add(c, sets.tables[i]->name, sets.tables[i], g);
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
        if (k)
          pixkit::detail::rgb2ycrcb_with(*k, rgb, npix, y, cr, cb);
        else
          rgb2ycrcb(rgb, npix, y, cr, cb);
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
    for (std::size_t i = 0; i < sets.count; ++i)
      benchmark::RegisterBenchmark((prefix + sets.tables[i]->name).c_str(), one(sets.tables[i], npix))
          ->Unit(benchmark::kNanosecond);
  }
}

}  // namespace bench
