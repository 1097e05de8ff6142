// Registers the suite size by size, so that one size's paths run side by
// side, then hands over to Google Benchmark (all its flags apply).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "floor.h"
#include "rgb_kernels.h"
#include "suite.h"

namespace bench {

const char *name(Conversion c) {
  switch (c) {
    case Conversion::rgb2ycrcb: return "rgb2ycrcb";
    case Conversion::ycrcb2rgb: return "ycrcb2rgb";
    case Conversion::rgb2ycrcb_wm: return "rgb2ycrcb_wm";
    case Conversion::rgb2yuv: return "rgb2yuv";
    case Conversion::yuv2rgb: return "yuv2rgb";
  }
  return "?";
}

std::string bench_name(Conversion c, const std::string &path, const Geometry &g) {
  return std::string(name(c)) + "/" + path + "/" + g.label();
}

void count_pixels(benchmark::State &state, const Geometry &g) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(g.pixels()));
}

namespace {

// The CPU's name as the kernel reports it, for the context of the run.
std::string cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("model name", 0) == 0) {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(colon + 2);
    }
  return "unknown";
}

std::string kernel_set_names() {
  const pixkit::detail::KernelSetList sets = pixkit::detail::runnable_kernel_sets();
  std::string names;
  for (std::size_t i = 0; i < sets.count; ++i) {
    if (i) names += ',';
    names += sets.sets[i]->name;
  }
  return names;
}

}  // namespace

}  // namespace bench

int main(int argc, char **argv) {
  using namespace bench;
  // The last sizes have their planes back to back, rows of 4096 floats:
  // plane starts 33.75 MiB (2^18 x 135 bytes) and exactly 32 MiB apart,
  // which map the same offset of every plane to the same cache sets.
  const Geometry sizes[] = {{64, 64, false},    {256, 256, false},  {1920, 1080, false},
                            {3840, 2160, false}, {4096, 2160, true}, {4096, 2048, true}};
  register_call_cost();
  register_fp_guard_cost();
  for (const Geometry &g : sizes)
    for (Conversion c : kConversions) {
      register_ours(c, g);
      register_floors(c, g);
#ifdef PIXKIT_BENCH_OPENCV
      register_opencv(c, g);
#endif
#ifdef PIXKIT_BENCH_LIBYUV
      register_libyuv(c, g);
#endif
    }
  benchmark::AddCustomContext("cpu_model", cpu_model());
  benchmark::AddCustomContext("kernel_sets", kernel_set_names());
  benchmark::AddCustomContext("public_kernel_set", pixkit::detail::best_kernels().name);
  benchmark::AddCustomContext("floor_isa", floor_isa());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
