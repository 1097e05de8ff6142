// Runs every colour conversion once on fixed inputs and returns all their
// output bytes: through the public functions, or through the entry code
// with an explicit kernel set. Comparing two runs compares every result.
#ifndef PIXKIT_TESTS_CONVERSIONS_H
#define PIXKIT_TESTS_CONVERSIONS_H

#include <algorithm>
#include <cfenv>
#include <cstddef>
#include <cstring>
#include <vector>

#include "pixkit.h"
#include "rgb_conversions.h"
#include "support/adversarial.h"
#include "support/images.h"

namespace pixkit::test {

// The inputs for an h x w image: random bytes, and three planes holding
// every special float (see adversarial.h), so h * w >= 10. Made in the
// default floating-point environment whatever the caller has set, so that
// every run sees the same inputs.
struct HarnessInputs {
  HarnessInputs(int h, int w) {
    std::fenv_t env;
    std::feholdexcept(&env);  // saves the environment, masks every trap
    std::fesetround(FE_TONEAREST);
    const std::size_t n = static_cast<std::size_t>(h) * static_cast<std::size_t>(w);
    rgb = random_bytes(3 * n, 3);
    planes = every_special_float(3 * n, 4);
    std::fesetenv(&env);
  }
  std::vector<unsigned char> rgb;
  std::vector<float> planes;
};

// `set` null: the public functions.
inline std::vector<unsigned char> run_every_conversion(const pixkit::detail::KernelTable *set,
                                                       int h, int w) {
  namespace d = pixkit::detail;
  const int n = h * w;
  const std::size_t un = static_cast<std::size_t>(n);
  const HarnessInputs inputs(h, w);
  const auto &rgb = inputs.rgb;
  const auto &planes = inputs.planes;
  std::vector<unsigned char> out;
  auto append = [&out](const void *p, std::size_t bytes) {
    const auto *b = static_cast<const unsigned char *>(p);
    out.insert(out.end(), b, b + bytes);
  };

  // Outputs pre-filled, so that an element left unwritten shows too.
  std::vector<float> y(un, 5.0f), cr(un, 5.0f), cb(un, 5.0f);
  if (set)
    d::rgb2ycrcb_with(*set, rgb.data(), n, y.data(), cr.data(), cb.data());
  else
    rgb2ycrcb(rgb.data(), n, y.data(), cr.data(), cb.data());
  append(y.data(), 4 * un);
  append(cr.data(), 4 * un);
  append(cb.data(), 4 * un);

  std::vector<float *> yr(h), crr(h), cbr(h);
  for (int r = 0; r < h; ++r) {
    yr[r] = &y[r * w];
    crr[r] = &cr[r * w];
    cbr[r] = &cb[r * w];
  }
  double m[3];
  if (set)
    d::rgb2ycrcb_wm_with(*set, rgb.data(), h, w, yr.data(), &m[0], crr.data(), &m[1],
                         cbr.data(), &m[2]);
  else
    rgb2ycrcb_wm(rgb.data(), h, w, yr.data(), &m[0], crr.data(), &m[1], cbr.data(), &m[2]);
  append(y.data(), 4 * un);
  append(cr.data(), 4 * un);
  append(cb.data(), 4 * un);
  append(m, sizeof m);

  std::vector<float *> iy(h), icr(h), icb(h);
  for (int r = 0; r < h; ++r) {
    iy[r] = const_cast<float *>(&planes[r * w]);
    icr[r] = const_cast<float *>(&planes[un + r * w]);
    icb[r] = const_cast<float *>(&planes[2 * un + r * w]);
  }
  std::vector<unsigned char> img(3 * un, 9);
  if (set)
    d::ycrcb2rgb_with(*set, iy.data(), icr.data(), icb.data(), h, w, img.data());
  else
    ycrcb2rgb(iy.data(), icr.data(), icb.data(), h, w, img.data());
  append(img.data(), img.size());

  std::vector<float> yuv(un * 3 / 2 + 8, 5.0f);
  if (set)
    d::rgb2yuv_with(*set, rgb.data(), h, w, yuv.data());
  else
    rgb2yuv(rgb.data(), h, w, yuv.data());
  append(yuv.data(), 4 * yuv.size());

  std::fill(img.begin(), img.end(), 9);
  if (set)
    d::yuv2rgb_with(*set, planes.data(), h, w, img.data());
  else
    yuv2rgb(planes.data(), h, w, img.data());
  append(img.data(), img.size());

  // The block-row functions, one block row per call from the last, into
  // refilled outputs.
  std::fill(yuv.begin(), yuv.end(), 5.0f);
  std::fill(img.begin(), img.end(), 9);
  for (int i = h / 2 - 1; i >= 0; --i) {
    if (set) {
      d::rgb2yuv_rows_with(*set, rgb.data(), h, w, yuv.data(), i, 1);
      d::yuv2rgb_rows_with(*set, planes.data(), h, w, img.data(), i, 1);
    } else {
      rgb2yuv_rows(rgb.data(), h, w, yuv.data(), i, 1);
      yuv2rgb_rows(planes.data(), h, w, img.data(), i, 1);
    }
  }
  append(yuv.data(), 4 * yuv.size());
  append(img.data(), img.size());
  return out;
}

// The image sizes the conversions are compared at: a small even one, and
// one with an odd height and a width past two of the widest vectors.
struct ImageSize {
  int h, w;
};
inline constexpr ImageSize kHarnessSizes[] = {{6, 10}, {7, 75}};

}  // namespace pixkit::test

#endif  // PIXKIT_TESTS_CONVERSIONS_H
