// Registers the suite size by size, so that one size's paths run side by
// side, then hands over to Google Benchmark (all its flags apply).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "clock.h"
#include "floor.h"
#include "peers.h"
#include "pixkit.h"
#include "rgb_conversions.h"
#include "rgb_kernel_sets.h"
#include "suite.h"

namespace bench {

std::string bench_name(Conversion c, const std::string &path, const Geometry &g) {
  return std::string(name(c)) + "/" + path + "/" + g.label();
}

void count_pixels(benchmark::State &state, const Geometry &g) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(g.pixels()));
}

std::size_t rotate_over(benchmark::State &state, const Geometry &g, double bytes_per_pixel) {
  const std::size_t copies = rotation(g, bytes_per_pixel);
  state.counters["frames"] = static_cast<double>(copies);
  return copies;
}

namespace {

// The CPU's name as the kernel reports it, with its family and model
// numbers (some virtual machines report only the maker's brand).
std::string cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  std::string name = "unknown", family, model;
  for (std::string line; std::getline(in, line);) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon + 2 > line.size()) continue;
    const std::string value = line.substr(colon + 2);
    if (line.rfind("model name", 0) == 0)
      name = value;
    else if (line.rfind("cpu family", 0) == 0)
      family = value;
    else if (line.rfind("model\t", 0) == 0)
      model = value;
    if (line.empty() && name != "unknown") break;  // the first processor only
  }
  if (!family.empty()) name += " (family " + family + ", model " + model + ")";
  return name;
}

std::string kernel_set_names() {
  const pixkit::detail::RunnableTables sets = pixkit::detail::runnable_tables();
  std::string names;
  for (std::size_t i = 0; i < sets.count; ++i) {
    if (i) names += ',';
    names += sets.tables[i]->name;
  }
  return names;
}

// The kernel set each public function is bound to, as "rgb2ycrcb=avx512,
// ...": with ifunc, the set whose entry function the symbol resolves to;
// without, the set the public functions call through.
std::string bound_sets() {
  using namespace pixkit::detail;
  std::string out;
#if defined(PIXKIT_IFUNC)
  const RunnableTables sets = runnable_tables();
  auto bound = [&](const char *fn, const void *symbol, auto entry) {
    std::string set = "?";
    for (std::size_t i = 0; i < sets.count; ++i)
      if (reinterpret_cast<const void *>(entry(*sets.tables[i])) == symbol)
        set = sets.tables[i]->name;
    out += std::string(out.empty() ? "" : ",") + fn + "=" + set;
  };
#define BENCH_BOUND(fn) bound(#fn, reinterpret_cast<const void *>(&::fn), fn##_entry);
#else
  auto bound = [&](const char *fn) {
    out += std::string(out.empty() ? "" : ",") + fn + "=" + public_kernels().name;
  };
#define BENCH_BOUND(fn) bound(#fn);
#endif
  PIXKIT_CONVERSIONS(BENCH_BOUND)
#undef BENCH_BOUND
  return out;
}

}  // namespace

}  // namespace bench

int main(int argc, char **argv) {
  using namespace bench;
  // The frame sizes also run cold, after their warm entries (frames.h).
  // The last sizes have their planes back to back, rows of 4096 floats:
  // plane starts 33.75 MiB (2^18 x 135 bytes) and exactly 32 MiB apart,
  // which map the same offset of every plane to the same cache sets.
  const Geometry sizes[] = {{64, 64, false},     {256, 256, false},
                            {1920, 1080, false}, {1920, 1080, false, true},
                            {3840, 2160, false}, {3840, 2160, false, true},
                            {4096, 2160, true},  {4096, 2048, true}};
  register_call_cost();
  register_fp_guard_cost();
  for (const Geometry &g : sizes)
    for (Conversion c : kConversions) {
      register_ours(c, g);
      if (peers_of(c).floors) register_floors(c, g);
      register_threads(c, g);
#ifdef PIXKIT_BENCH_OPENCV
      register_opencv(c, g);
#endif
#ifdef PIXKIT_BENCH_LIBYUV
      register_libyuv(c, g);
#endif
    }
  benchmark::AddCustomContext("cpu_model", cpu_model());
  benchmark::AddCustomContext("kernel_sets", kernel_set_names());
  benchmark::AddCustomContext("public_kernel_set", pixkit::detail::best_table().name);
  benchmark::AddCustomContext("bound_sets", bound_sets());
  benchmark::AddCustomContext("measured_mhz", std::to_string(static_cast<int>(measured_mhz())));
  benchmark::AddCustomContext("floor_isa", floor_isa());
  benchmark::AddCustomContext("llc_bytes", std::to_string(last_level_cache_bytes()));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
