// The cost of the floating-point guard on short calls: draw_vect against
// its bare loop (what the function ran before it had a guard; a vector of
// slope 0 or +-1 skips the guard), and a 16-pixel rgb2ycrcb against the
// bound kernel called directly. Each public call runs with the caller's
// flags clear (the call raises inexact inside, which must not show), with
// inexact already raised (the usual state of a program that has done any
// arithmetic), and under round-upward (the guard switches to nearest and
// back).
#include <benchmark/benchmark.h>

#include <cfenv>
#include <string>

#include "draw_vect.h"
#include "pixkit.h"
#include "rgb_kernel_sets.h"
#include "suite.h"

namespace bench {
namespace {

enum class Caller { bare, flags_clear, inexact_raised, upward };

const char *label(Caller c) {
  switch (c) {
    case Caller::bare: return "unguarded";
    case Caller::flags_clear: return "public_flags_clear";
    case Caller::inexact_raised: return "public_inexact_raised";
    case Caller::upward: return "public_upward";
  }
  return "?";
}

// Puts the calling thread in the caller's state for the timed loop.
void enter(Caller c) {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (c == Caller::inexact_raised) std::feraiseexcept(FE_INEXACT);
  if (c == Caller::upward) std::fesetround(FE_UPWARD);
}

void leave() {
  std::fesetround(FE_TONEAREST);
  std::feclearexcept(FE_ALL_EXCEPT);
}

// n pixels by columns with the rise dy.
void draw(benchmark::State &state, Caller c, int n, int dy) {
  static unsigned char pixels[256][256];
  unsigned char *rows[256];
  for (int r = 0; r < 256; ++r) rows[r] = pixels[r];
  const int dx = n;
  enter(c);
  for (auto _ : state) {
    benchmark::DoNotOptimize(rows);
    if (c == Caller::bare)
      pixkit::detail::trace_vect(rows, 200, 0, dy, dx, 1);
    else
      draw_vect(rows, 200, 0, dy, dx, 1);
    benchmark::ClobberMemory();
  }
  leave();
  state.SetItemsProcessed(state.iterations() * n);
}

void convert16(benchmark::State &state, Caller c) {
  alignas(64) unsigned char rgb[3 * 16];
  alignas(64) float y[16], cr[16], cb[16];
  for (int i = 0; i < 3 * 16; ++i) rgb[i] = static_cast<unsigned char>(37 * i + 11);
  const pixkit::detail::KernelTable &k = pixkit::detail::best_table();
  enter(c);
  for (auto _ : state) {
    benchmark::DoNotOptimize(rgb);
    if (c == Caller::bare)
      k.to_ycc(rgb, 16, y, cr, cb);
    else
      rgb2ycrcb(rgb, 16, y, cr, cb);
    benchmark::ClobberMemory();
  }
  leave();
  state.SetItemsProcessed(state.iterations() * 16);
}

}  // namespace

void register_fp_guard_cost() {
  const Caller callers[] = {Caller::bare, Caller::flags_clear, Caller::inexact_raised,
                            Caller::upward};
  // Shallow falling vectors whose steps round (slope -3/7 or close), and
  // a horizontal one, which needs no guard.
  for (int n : {3, 7, 16, 64})
    for (Caller c : callers)
      benchmark::RegisterBenchmark(("guard/draw_vect" + std::to_string(n) + "/" + label(c)).c_str(),
                                   draw, c, n, -(3 * n) / 7)
          ->Unit(benchmark::kNanosecond);
  for (Caller c : callers)
    benchmark::RegisterBenchmark((std::string("guard/draw_vect16_horizontal/") + label(c)).c_str(),
                                 draw, c, 16, 0)
        ->Unit(benchmark::kNanosecond);
  for (Caller c : callers)
    benchmark::RegisterBenchmark((std::string("guard/rgb2ycrcb16/") + label(c)).c_str(), convert16,
                                 c)
        ->Unit(benchmark::kNanosecond);
}

}  // namespace bench
