// What each conversion of the list is measured against: the memory floor of
// its shape, its counterparts in OpenCV and libyuv, and how its threads
// entries cut a frame into bands. One entry per conversion, named after it
// and gathered through the list, so a conversion added to the list without
// its entry here does not compile; the suite's files read only this table.
#ifndef PIXKIT_BENCH_PEERS_H
#define PIXKIT_BENCH_PEERS_H

#include <cstddef>

#include "rgb_conversions.h"

namespace bench {

// What a conversion reads and writes, which sets its floor (floor.h).
enum class Shape { rgb_to_planes, planes_to_rgb, rgb_to_420, yuv420_to_rgb };
// OpenCV's nearest pipeline (bench_opencv.cpp).
enum class OpenCvPeer { none, forward, forward_mean, backward, to_i420, from_i420 };
// libyuv's 8-bit I420 (bench_libyuv.cpp).
enum class LibyuvPeer { none, to_i420, from_i420 };
// The bands of the threads entries (bench_threads.cpp): rgb2ycrcb on runs
// of pixels, ycrcb2rgb on row tables, the 4:2:0 block-row functions on
// block rows (with the 4:2:0 floor, OpenCV's and libyuv's threads too).
enum class Bands { none, pixel_runs, row_tables, block_rows };

struct Peers {
  Shape shape;
  bool floors;  // entries of its own floor
  OpenCvPeer opencv;
  LibyuvPeer libyuv;
  Bands bands;
};

namespace peers {
inline constexpr Peers rgb2ycrcb{.shape = Shape::rgb_to_planes,
                                 .floors = true,
                                 .opencv = OpenCvPeer::forward,
                                 .libyuv = LibyuvPeer::none,
                                 .bands = Bands::pixel_runs};
inline constexpr Peers ycrcb2rgb{.shape = Shape::planes_to_rgb,
                                 .floors = true,
                                 .opencv = OpenCvPeer::backward,
                                 .libyuv = LibyuvPeer::none,
                                 .bands = Bands::row_tables};
inline constexpr Peers rgb2ycrcb_wm{.shape = Shape::rgb_to_planes,
                                    .floors = true,
                                    .opencv = OpenCvPeer::forward_mean,
                                    .libyuv = LibyuvPeer::none,
                                    .bands = Bands::none};
inline constexpr Peers rgb2yuv{.shape = Shape::rgb_to_420,
                               .floors = true,
                               .opencv = OpenCvPeer::to_i420,
                               .libyuv = LibyuvPeer::to_i420,
                               .bands = Bands::block_rows};
inline constexpr Peers yuv2rgb{.shape = Shape::yuv420_to_rgb,
                               .floors = true,
                               .opencv = OpenCvPeer::from_i420,
                               .libyuv = LibyuvPeer::from_i420,
                               .bands = Bands::block_rows};
// A block-row function over every block row has the floor of its
// whole-image function, and runs in bands as that one's threads entries;
// bands of rows are the caller's in OpenCV and libyuv.
inline constexpr Peers rgb2yuv_rows{.shape = Shape::rgb_to_420,
                                    .floors = false,
                                    .opencv = OpenCvPeer::none,
                                    .libyuv = LibyuvPeer::none,
                                    .bands = Bands::none};
inline constexpr Peers yuv2rgb_rows{.shape = Shape::yuv420_to_rgb,
                                    .floors = false,
                                    .opencv = OpenCvPeer::none,
                                    .libyuv = LibyuvPeer::none,
                                    .bands = Bands::none};
}  // namespace peers

#define BENCH_PEERS(fn) peers::fn,
inline constexpr Peers kPeers[] = {PIXKIT_CONVERSIONS(BENCH_PEERS)};
#undef BENCH_PEERS

constexpr const Peers &peers_of(pixkit::detail::Conversion c) {
  return kPeers[static_cast<std::size_t>(c)];
}

}  // namespace bench

#endif  // PIXKIT_BENCH_PEERS_H
