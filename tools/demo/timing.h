// Wall-clock timing of a conversion, repeated for a stable figure.
#ifndef PIXKIT_DEMO_TIMING_H
#define PIXKIT_DEMO_TIMING_H

#include <chrono>
#include <cstddef>

namespace pixkit::demo {

struct Timing {
  double best_seconds = 0;  // fastest run: the least disturbed by other load
  int runs = 0;
  std::size_t pixels = 0;  // pixels converted per run

  // Mpixel/s of the fastest run; 0 when nothing was converted or measured.
  double mpixels_per_second() const {
    return best_seconds > 0 && pixels > 0 ? pixels / best_seconds / 1e6 : 0;
  }
};

// Runs `f` at least once and repeats it until 50 ms have passed or it has
// run 20 times. The conversions keep no state, so a repeat redoes exactly
// the same work into the same output.
template <class F>
Timing time_runs(std::size_t pixels, F &&f) {
  using clock = std::chrono::steady_clock;
  Timing t;
  t.pixels = pixels;
  double total = 0;
  do {
    const auto start = clock::now();
    f();
    const double s = std::chrono::duration<double>(clock::now() - start).count();
    if (t.runs == 0 || s < t.best_seconds) t.best_seconds = s;
    total += s;
    ++t.runs;
  } while (total < 0.05 && t.runs < 20);
  return t;
}

}  // namespace pixkit::demo

#endif  // PIXKIT_DEMO_TIMING_H
