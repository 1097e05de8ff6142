// The benchmark suite: every conversion on every path, registered per frame
// geometry so that all paths of one size run side by side. Names are
// "<conversion>/<path>/<geometry>"; every benchmark counts pixels as items,
// so items_per_second is pixels per second.
#ifndef PIXKIT_BENCH_SUITE_H
#define PIXKIT_BENCH_SUITE_H

#include <benchmark/benchmark.h>

#include <string>

#include "frames.h"
#include "rgb_conversions.h"

namespace bench {

// Every public conversion, from the library's one list.
using pixkit::detail::Conversion;
using pixkit::detail::kConversions;
using pixkit::detail::name;

std::string bench_name(Conversion c, const std::string &path, const Geometry &g);
void count_pixels(benchmark::State &state, const Geometry &g);
// The bytes a conversion must read and write per pixel (its floor's).
double bytes_per_pixel(Conversion c);
// The copies of the frames an entry of `g` cycles through (frames.h),
// recorded as the entry's "frames" counter.
std::size_t rotate_over(benchmark::State &state, const Geometry &g, double bytes_per_pixel);

// Paths: "public", then one per runnable kernel set ("scalar", "avx2", ...);
// every conversion of the list.
void register_ours(Conversion c, const Geometry &g);
// "floor-cached", "floor-stream", "floor-planes", "floor-2pass" (floor.h).
void register_floors(Conversion c, const Geometry &g);
// "opencv"; nothing for conversions without a counterpart.
void register_opencv(Conversion c, const Geometry &g);
// "libyuv", for rgb2yuv and yuv2rgb.
void register_libyuv(Conversion c, const Geometry &g);
// "<conversion>/threads/<path>-<n>/<geometry>": bands on n threads,
// OpenCV's default pool, the 4-thread floor (large frames only).
void register_threads(Conversion c, const Geometry &g);
// "call1/<path>", "call16/<path>": one rgb2ycrcb call of 1 or 16 pixels, in ns.
void register_call_cost();
// The floating-point guard on short draw_vect and rgb2ycrcb calls.
void register_fp_guard_cost();

}  // namespace bench

#endif  // PIXKIT_BENCH_SUITE_H
