/*
 * Sends an image through each pair of library conversions and back, times both directions and
 * measures what changed. Buffers and row tables are built before the timed lambdas, so their
 * allocation is not counted. The full-resolution trip counts pixels with any differing byte, while
 * the 4:2:0 trip sums squared errors per channel and converts them to PSNR.
 */
#include "conversions.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "pixkit.h"

namespace pixkit::demo {
namespace {

using std::size_t;

// Row table over a plane of `height` rows of `width` values.
template <class T>
std::vector<T *> row_table(T *plane, int height, int width) {
  std::vector<T *> rows(static_cast<size_t>(height));
  for (size_t r = 0; r < rows.size(); ++r) rows[r] = plane + r * static_cast<size_t>(width);
  return rows;
}

// The zero test also covers an empty region, whose sum is 0, so the division by zero samples is
// never reached. A sum of 300 over 100 samples has mean 3 and gives about 43.4 dB.
double psnr_from(double squared_error_sum, size_t samples) {
  if (squared_error_sum == 0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(255.0 * 255.0 / (squared_error_sum / samples));
}

}  // namespace

FullResolution full_resolution_round_trip(const RgbImage &img) {
  const size_t n = img.pixels();
  FullResolution out;
  std::vector<float> planes(3 * n);
  float *y = planes.data(), *cr = y + n, *cb = cr + n;
  const auto yr = row_table(y, img.height, img.width);
  const auto crr = row_table(cr, img.height, img.width);
  const auto cbr = row_table(cb, img.height, img.width);

  out.forward = time_runs(n, [&] {
    rgb2ycrcb_wm(img.rgb.data(), img.height, img.width, yr.data(), &out.ymean, crr.data(),
                 &out.crmean, cbr.data(), &out.cbmean);
  });
  std::vector<unsigned char> back(3 * n);
  out.back = time_runs(
      n, [&] { ycrcb2rgb(yr.data(), crr.data(), cbr.data(), img.height, img.width, back.data()); });
  for (size_t i = 0; i < n; ++i)
    if (std::memcmp(&back[3 * i], &img.rgb[3 * i], 3) != 0) ++out.differing;
  planes.resize(n);  // Y is the first plane: keep it, drop Cr and Cb
  out.y = std::move(planes);
  return out;
}

Subsampled subsampled_round_trip(const RgbImage &img) {
  Subsampled out;
  // Integer division drops an odd last row or column: 5x7 becomes 4x6, and a dimension of 1
  // becomes 0.
  out.height = img.height / 2 * 2;
  out.width = img.width / 2 * 2;
  const size_t region = static_cast<size_t>(out.height) * out.width;
  std::vector<float> yuv(pixkit_yuv420_floats(img.height, img.width));
  // Start from the input, so the row and column outside the blocks, which
  // yuv2rgb leaves alone, hold the original pixels.
  out.result = img;
  unsigned char *res = out.result.rgb.data();
  out.forward =
      time_runs(region, [&] { rgb2yuv(img.rgb.data(), img.height, img.width, yuv.data()); });
  out.back = time_runs(region, [&] { yuv2rgb(yuv.data(), img.height, img.width, res); });

  std::array<double, 3> sq{};
  for (int r = 0; r < out.height; ++r)
    for (int c = 0; c < out.width; ++c) {
      // Rows are still img.width apart, not out.width: in a 5x7 image pixel (1, 0) starts at byte
      // 21, not 18.
      const size_t at = 3 * (static_cast<size_t>(r) * img.width + c);
      for (size_t ch = 0; ch < 3; ++ch) {
        const int e = std::abs(res[at + ch] - img.rgb[at + ch]);
        sq[ch] += static_cast<double>(e) * e;
        if (e > out.max_error[ch]) out.max_error[ch] = e;
      }
    }
  for (size_t ch = 0; ch < 3; ++ch) out.psnr[ch] = psnr_from(sq[ch], region);
  // Pools the squared errors before the logarithm, which differs from averaging the three dB
  // figures.
  out.psnr_all = psnr_from(sq[0] + sq[1] + sq[2], 3 * region);
  return out;
}

}  // namespace pixkit::demo
