// The two round trips the demo measures: full resolution, which must be
// exact, and 4:2:0, whose loss it quantifies.
#ifndef PIXKIT_DEMO_CONVERSIONS_H
#define PIXKIT_DEMO_CONVERSIONS_H

#include <array>
#include <cstddef>
#include <vector>

#include "image.h"
#include "timing.h"

namespace pixkit::demo {

struct FullResolution {
  double ymean = 0, crmean = 0, cbmean = 0;  // from rgb2ycrcb_wm
  std::vector<float> y;                      // luma plane, row by row
  std::size_t differing = 0;                 // pixels changed by the round trip
  Timing forward, back;                      // rgb2ycrcb_wm, ycrcb2rgb
};

// rgb2ycrcb_wm into three float planes, ycrcb2rgb back, pixel comparison.
FullResolution full_resolution_round_trip(const RgbImage &img);

struct Subsampled {
  int height = 0, width = 0;     // the region of whole 2x2 blocks
  RgbImage result;               // after the round trip; outside the region, the input
  std::array<double, 3> psnr{};  // R, G, B, in dB (infinite when identical)
  double psnr_all = 0;           // over the three channels together
  std::array<int, 3> max_error{};
  Timing forward, back;  // rgb2yuv, yuv2rgb
};

// rgb2yuv into one packed buffer and yuv2rgb back. With an odd height or
// width the last row or column is not part of any 2x2 block: the library
// neither reads nor writes it, so the result keeps the input's pixels
// there, and the error figures cover the block region only.
Subsampled subsampled_round_trip(const RgbImage &img);

}  // namespace pixkit::demo

#endif  // PIXKIT_DEMO_CONVERSIONS_H
