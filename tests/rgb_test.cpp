// Full-resolution conversions: rgb2ycrcb and ycrcb2rgb.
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

// Results are compared by bits, so a difference of zero must be +0 and not -0, and a result one
// float step away fails.
TEST(Rgb2ycrcb, GivesTheExactFloatsOfNamedColours) {
  struct Case {
    const char *name;
    unsigned char r, g, b;
    float y, cr, cb;
  };
  const Case cases[] = {
      {"black", 0, 0, 0, 0.0f, 0.0f, 0.0f},
      {"white", 255, 255, 255, 255.0f, 0.0f, 0.0f},
      {"red", 255, 0, 0, 76.24500274658203f, 178.7550048828125f, -76.24500274658203f},
      {"green", 0, 255, 0, 149.68499755859375f, -149.68499755859375f, -149.68499755859375f},
      {"blue", 0, 0, 255, 29.06999969482422f, -29.06999969482422f, 225.92999267578125f},
      // Cb is the float difference 255 - Y, not the float nearest 76.245.
      {"cyan", 0, 255, 255, 178.7550048828125f, -178.7550048828125f, 76.2449951171875f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const unsigned char px[3] = {c.r, c.g, c.b};
    // No case expects -1, so an output left unwritten is caught.
    float y = -1, cr = -1, cb = -1;
    ASSERT_EQ(rgb2ycrcb(px, 1, &y, &cr, &cb), 0);
    EXPECT_EQ(bits(y), bits(c.y));
    EXPECT_EQ(bits(cr), bits(c.cr));
    EXPECT_EQ(bits(cb), bits(c.cb));
  }
}

// Y must be exactly the level for each of the 256 greys: if it were one float step off, Cr = R - Y
// and Cb = B - Y would no longer be zero.
TEST(Rgb2ycrcb, GreysGiveTheirLevelAndZeroDifferences) {
  std::vector<unsigned char> rgb(3 * 256);
  for (int v = 0; v < 256; ++v)
    rgb[3 * v] = rgb[3 * v + 1] = rgb[3 * v + 2] = static_cast<unsigned char>(v);
  std::vector<float> y(256), cr(256), cb(256);
  rgb2ycrcb(rgb.data(), 256, y.data(), cr.data(), cb.data());
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(y[v], static_cast<float>(v)) << v;
    EXPECT_EQ(bits(cr[v]), 0u) << v;
    EXPECT_EQ(bits(cb[v]), 0u) << v;
  }
}

// One pixel through ycrcb2rgb.
TEST(Ycrcb2rgb, RebuildsBytesWithTheClampAndFloatSums) {
  // Infinities and NaN have defined results here: a sum of +inf or NaN gives 255, and one of -inf
  // gives 0.
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char *name;
    float y, cr, cb;
    int r, g, b;
  };
  // R is Y + Cr and B is Y + Cb, each with a half added, cut to an integer and limited to 0..255.
  // G is then solved from Y and those two bytes. For Y = 128, Cr = 200, Cb = 0, R is limited to
  // 255 and B is 128, so G = (128 - 76.245 - 14.592) / 0.587 = 63.3, giving 63; the unclamped 328
  // would give 26.
  const Case cases[] = {
      {"half rounds up", 0, 0.5f, 0, 1, 0, 0},
      {"minus half gives 0", 0, -0.5f, 0, 0, 0, 0},
      {"minus one and a half gives 0", 0, -1.5f, 0, 0, 0, 0},
      {"255.5 is limited", 255, 0.5f, 0, 255, 255, 255},
      {"256 is limited", 255, 1, 0, 255, 255, 255},
      // The float sum rounds to 254.5 before the half is added.
      {"float sum 254.5", 200, 54.499996185302734375f, 0, 255, 172, 200},
      {"float sum 100.5", 100, 0.4999999701976776f, 0, 101, 99, 100},
      {"huge negative Cr", 0, -1e30f, 0, 0, 0, 0},
      {"huge positive Cr", 0, 1e30f, 0, 255, 0, 0},
      {"+inf Cr", 0, inf, 0, 255, 0, 0},
      {"-inf Cr", 0, -inf, 0, 0, 0, 0},
      {"huge Y", 1e30f, 0, 0, 255, 255, 255},
      {"-inf Y", -inf, 0, 0, 0, 0, 0},
      {"NaN Y", nan, 0, 0, 255, 255, 255},
      {"NaN Cr", 0, nan, 0, 255, 0, 0},
      {"inf - inf sum", inf, -inf, 0, 255, 255, 255},
      // G comes from the clamped R byte, not from the sum 328.
      {"G from clamped R", 128, 200, 0, 255, 63, 128},
      {"G below range", 0, 100, 100, 100, 0, 100},
      {"G above range", 255, -255, -255, 0, 255, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    float y = c.y, cr = c.cr, cb = c.cb;
    // A one-row image needs row tables of a single pointer each.
    float *yr = &y, *crr = &cr, *cbr = &cb;
    // Preset to values other than 0 and 255, so a limited result cannot come from a byte left
    // unwritten.
    unsigned char out[3] = {1, 2, 3};
    ASSERT_EQ(ycrcb2rgb(&yr, &crr, &cbr, 1, 1, out), 0);
    EXPECT_EQ(out[0], c.r);
    EXPECT_EQ(out[1], c.g);
    EXPECT_EQ(out[2], c.b);
  }
}

// The input rows are found only through the tables, while the output is one packed block of 9
// bytes per row, so row 1 must start at out + 9.
TEST(Ycrcb2rgb, WritesRowsBackToBackWhateverTheRowAddresses) {
  // 3 x 2 image whose input rows lie in reverse order in memory.
  const unsigned char image[18] = {255, 0,   0,  0,  255, 0,  0, 0, 255,
                                   10,  200, 30, 90, 90,  90, 1, 2, 3};
  pixkit::test::ReversedPlane y(2, 3), cr(2, 3), cb(2, 3);
  for (int r = 0; r < 2; ++r) rgb2ycrcb(image + 9 * r, 3, y.rows[r], cr.rows[r], cb.rows[r]);
  // The 4 extra bytes are guards: they must still hold 0xA5 after the call, which shows that
  // nothing is written past the 18 image bytes.
  unsigned char out[18 + 4];
  std::memset(out, 0xA5, sizeof out);
  ASSERT_EQ(ycrcb2rgb(y.rows.data(), cr.rows.data(), cb.rows.data(), 2, 3, out), 0);
  EXPECT_EQ(std::memcmp(out, image, 18), 0);
  for (int i = 18; i < 22; ++i) EXPECT_EQ(out[i], 0xA5) << i;
}

// The planes hold rounded floats, but their errors are tiny next to the half that separates two
// bytes, so adding a half and truncating must restore each channel exactly.
TEST(Ycrcb2rgb, EveryColourSurvivesTheRoundTrip) {
  const std::vector<unsigned char> rgb = pixkit::test::all_colours();
  const int side = 4096;  // 4096 x 4096 = 2^24 pixels
  std::vector<float> y(1u << 24), cr(1u << 24), cb(1u << 24);
  // The forward conversion takes all pixels as one run; the tables below then present the same
  // planes as 4096 rows for the way back.
  ASSERT_EQ(rgb2ycrcb(rgb.data(), 1 << 24, y.data(), cr.data(), cb.data()), 0);
  std::vector<float *> yr(side), crr(side), cbr(side);
  for (int r = 0; r < side; ++r) {
    yr[r] = y.data() + static_cast<std::size_t>(r) * side;
    crr[r] = cr.data() + static_cast<std::size_t>(r) * side;
    cbr[r] = cb.data() + static_cast<std::size_t>(r) * side;
  }
  std::vector<unsigned char> back(rgb.size());
  ASSERT_EQ(ycrcb2rgb(yr.data(), crr.data(), cbr.data(), side, side, back.data()), 0);
  // Counts differing pixels and checks the total once, so a broken conversion reports one number
  // and not millions of failures.
  std::size_t differing = 0;
  for (std::size_t i = 0; i < rgb.size(); i += 3)
    differing += std::memcmp(&rgb[i], &back[i], 3) != 0;
  EXPECT_EQ(differing, 0u);
}

}  // namespace
