// rgb2ycrcb_wm: planes through row tables, and the component means.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "pixkit.h"
#include "support/fp_env.h"
#include "support/images.h"

namespace {

using pixkit::test::bits;

// Every field starts at -1, a value no test here expects, so a mean the call leaves unwritten
// fails its comparison.
struct Means {
  double y = -1, cr = -1, cb = -1;
};

// Pixel (200, 100, 50) has Y = 59.8 + 58.7 + 5.7 = 124.2, Cr = 200 - 124.2 = 75.8 and Cb = 50 -
// 124.2 = -74.2.
TEST(Rgb2ycrcbWm, TwoPixelRowGivesPlanesAndMeans) {
  const unsigned char rgb[6] = {200, 100, 50, 10, 20, 30};
  float y[2], cr[2], cb[2];
  float *yr = y, *crr = cr, *cbr = cb;
  Means m;
  ASSERT_EQ(rgb2ycrcb_wm(rgb, 1, 2, &yr, &m.y, &crr, &m.cr, &cbr, &m.cb), 0);
  EXPECT_EQ(bits(y[0]), bits(124.2f));
  EXPECT_EQ(bits(y[1]), bits(18.15f));
  EXPECT_EQ(bits(cr[0]), bits(75.8f));
  EXPECT_EQ(bits(cr[1]), bits(-8.15f));
  EXPECT_EQ(bits(cb[0]), bits(-74.2f));
  EXPECT_EQ(bits(cb[1]), bits(11.85f));
  EXPECT_EQ(bits(m.y), bits(71.175));
  EXPECT_EQ(bits(m.cr), bits(33.825));
  // This is 40 - 71.175 in double: it inherits the rounding of 71.175 and so differs from the
  // double nearest -31.175.
  EXPECT_EQ(bits(m.cb), bits(-31.174999999999997));
}

TEST(Rgb2ycrcbWm, MeansComeFromTheChannelSumsNotTheStoredFloats) {
  const unsigned char rgb[12] = {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128};
  pixkit::test::ReversedPlane y(2, 2), cr(2, 2), cb(2, 2);
  Means m;
  rgb2ycrcb_wm(rgb, 2, 2, y.rows.data(), &m.y, cr.rows.data(), &m.cr, cb.rows.data(), &m.cb);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(y.data[i], 128.0f);
    EXPECT_EQ(bits(cr.data[i]), 0u);
    EXPECT_EQ(bits(cb.data[i]), 0u);
  }
  // One double step below 128: the weighted sum of the channel totals falls just short, while
  // averaging the stored floats would give exactly 128 and 0.
  EXPECT_EQ(m.y, 128.0 - std::ldexp(1.0, -46));
  EXPECT_EQ(m.cr, std::ldexp(1.0, -46));
  EXPECT_EQ(m.cb, std::ldexp(1.0, -46));
}

TEST(Rgb2ycrcbWm, PlanesMatchTheRunConversionThroughScatteredRows) {
  const int h = 5, w = 7;
  const auto rgb = pixkit::test::random_bytes(3 * h * w, 5);
  pixkit::test::ReversedPlane y(h, w), cr(h, w), cb(h, w);
  Means m;
  rgb2ycrcb_wm(rgb.data(), h, w, y.rows.data(), &m.y, cr.rows.data(), &m.cr, cb.rows.data(), &m.cb);
  // The expected planes come from one contiguous run of 35 pixels, so pixel (r, c) is compared
  // with element r * w + c whatever order the rows have in memory.
  std::vector<float> ey(h * w), ecr(h * w), ecb(h * w);
  rgb2ycrcb(rgb.data(), h * w, ey.data(), ecr.data(), ecb.data());
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const int t = r * w + c;
      EXPECT_EQ(bits(y.rows[r][c]), bits(ey[t])) << t;
      EXPECT_EQ(bits(cr.rows[r][c]), bits(ecr[t])) << t;
      EXPECT_EQ(bits(cb.rows[r][c]), bits(ecb[t])) << t;
    }
}

// The shared target ends with the Cr mean, so Cr is written after Y. Cb must subtract the computed
// Y mean, not read it back through the pointer, which would give 40 - 33.825 = 6.175.
TEST(Rgb2ycrcbWm, AliasedMeanPointersDoNotChangeTheCbMean) {
  const unsigned char rgb[6] = {200, 100, 50, 10, 20, 30};
  float y[2], cr[2], cb[2];
  float *yr = y, *crr = cr, *cbr = cb;
  double shared = 0, cbm = 0;
  rgb2ycrcb_wm(rgb, 1, 2, &yr, &shared, &crr, &shared, &cbr, &cbm);
  EXPECT_EQ(bits(shared), bits(33.825));
  EXPECT_EQ(bits(cbm), bits(-31.174999999999997));

  // With one target for all three, the Cb mean must be the last one written.
  double all = 0;
  rgb2ycrcb_wm(rgb, 1, 2, &yr, &all, &crr, &all, &cbr, &all);
  EXPECT_EQ(bits(all), bits(-31.174999999999997));
}

TEST(Rgb2ycrcbWm, MeansStayExactWhere32BitSumsWouldOverflow) {
  // 4096 x 2100 = 8,601,600 pixels: the sums of a bright image pass 2^31.
  const int h = 2100, w = 4096;
  const std::size_t n = static_cast<std::size_t>(h) * w;
  std::vector<unsigned char> rgb(3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    rgb[3 * i] = 250;
    rgb[3 * i + 1] = 251;
    rgb[3 * i + 2] = 252;
  }
  std::vector<float> y(n), cr(n), cb(n);
  std::vector<float *> yr(h), crr(h), cbr(h);
  for (int r = 0; r < h; ++r) {
    yr[r] = &y[static_cast<std::size_t>(r) * w];
    crr[r] = &cr[static_cast<std::size_t>(r) * w];
    cbr[r] = &cb[static_cast<std::size_t>(r) * w];
  }
  Means m;
  rgb2ycrcb_wm(rgb.data(), h, w, yr.data(), &m.y, crr.data(), &m.cr, cbr.data(), &m.cb);
  const double count = static_cast<double>(n);
  // Even the smallest sum, 250 * 8,601,600 = 2,150,400,000, exceeds 2^31 = 2,147,483,648, yet all
  // three are exact in double.
  const double rs = 250.0 * count, gs = 251.0 * count, bs = 252.0 * count;
  // The bits are compared, so the order of additions and the single division at the end matter.
  const double ym = ((0.299 * rs + 0.587 * gs) + 0.114 * bs) / count;
  EXPECT_EQ(bits(m.y), bits(ym));
  EXPECT_EQ(bits(m.cr), bits(rs / count - ym));
  EXPECT_EQ(bits(m.cb), bits(bs / count - ym));
  // Checks the formula above against the hand-computed 74.75 + 147.337 + 28.728.
  EXPECT_NEAR(m.y, 250.815, 1e-9);
}

}  // namespace
