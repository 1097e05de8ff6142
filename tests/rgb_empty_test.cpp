// Every conversion with nothing to convert: a count or a dimension of 0 or
// less, and for the 4:2:0 pair fewer than 2 rows or columns. Nothing is
// read (the inputs and row tables here are NULL), no output is written,
// no floating-point exception is raised, and rgb2ycrcb_wm stores quiet NaN
// means.
#include <cfenv>
#include <climits>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "pixkit.h"
#include "support/fp_env.h"

namespace {

using pixkit::test::bits;

enum class Fn { kRgb2ycrcb, kYcrcb2rgb, kRgb2ycrcbWm, kRgb2yuv, kYuv2rgb };

struct Empty {
  Fn fn;
  int height, width;  // rgb2ycrcb: the count is `height`
};

std::string name(const Empty &c) {
  static const char *const kNames[] = {"rgb2ycrcb", "ycrcb2rgb", "rgb2ycrcb_wm", "rgb2yuv",
                                       "yuv2rgb"};
  return std::string(kNames[static_cast<int>(c.fn)]) + " " + std::to_string(c.height) + " x " +
         std::to_string(c.width);
}

constexpr float kFloat = 42.0f;
constexpr unsigned char kByte = 0x5A;

const Empty kCases[] = {
    {Fn::kRgb2ycrcb, 0, 1},          {Fn::kRgb2ycrcb, -1, 1},
    {Fn::kRgb2ycrcb, INT_MIN, 1},

    {Fn::kYcrcb2rgb, 0, 4},          {Fn::kYcrcb2rgb, -1, 4},
    {Fn::kYcrcb2rgb, 3, 0},          {Fn::kYcrcb2rgb, 3, -2},
    {Fn::kYcrcb2rgb, INT_MIN, 1},

    {Fn::kRgb2ycrcbWm, 0, 5},        {Fn::kRgb2ycrcbWm, 3, 0},
    {Fn::kRgb2ycrcbWm, 0, 0},        {Fn::kRgb2ycrcbWm, -2, 4},
    {Fn::kRgb2ycrcbWm, 4, -2},       {Fn::kRgb2ycrcbWm, 1, INT_MIN},

    {Fn::kRgb2yuv, -2, 4},           {Fn::kRgb2yuv, 4, -2},
    {Fn::kRgb2yuv, -4, -4},          {Fn::kRgb2yuv, 0, 4},
    {Fn::kRgb2yuv, 1, 5},            {Fn::kRgb2yuv, 5, 1},
    {Fn::kRgb2yuv, 1, INT_MAX},

    {Fn::kYuv2rgb, -2, 4},           {Fn::kYuv2rgb, 4, -2},
    {Fn::kYuv2rgb, 4, 0},            {Fn::kYuv2rgb, 1, 5},
    {Fn::kYuv2rgb, INT_MAX, 1},
};

TEST(EmptyConversions, ReadNothingWriteNothingAndRaiseNothing) {
  for (const Empty &c : kCases) {
    SCOPED_TRACE(name(c));
    float y = kFloat, cr = kFloat, cb = kFloat, yuv = kFloat;
    unsigned char rgb = kByte;
    double ym = -1, crm = -1, cbm = -1;
    std::feclearexcept(FE_ALL_EXCEPT);
    int rc = -1;
    switch (c.fn) {
      case Fn::kRgb2ycrcb: rc = rgb2ycrcb(nullptr, c.height, &y, &cr, &cb); break;
      case Fn::kYcrcb2rgb:
        rc = ycrcb2rgb(nullptr, nullptr, nullptr, c.height, c.width, &rgb);
        break;
      case Fn::kRgb2ycrcbWm:
        rc = rgb2ycrcb_wm(nullptr, c.height, c.width, nullptr, &ym, nullptr, &crm, nullptr, &cbm);
        break;
      case Fn::kRgb2yuv: rc = rgb2yuv(nullptr, c.height, c.width, &yuv); break;
      case Fn::kYuv2rgb: rc = yuv2rgb(nullptr, c.height, c.width, &rgb); break;
    }
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW));
    EXPECT_EQ(bits(y), bits(kFloat));
    EXPECT_EQ(bits(cr), bits(kFloat));
    EXPECT_EQ(bits(cb), bits(kFloat));
    EXPECT_EQ(bits(yuv), bits(kFloat));
    EXPECT_EQ(rgb, kByte);
    if (c.fn == Fn::kRgb2ycrcbWm) {
      for (double v : {ym, crm, cbm}) {
        EXPECT_TRUE(std::isnan(v));
        EXPECT_NE(bits(v) & (1ull << 51), 0u) << "signalling NaN";
      }
    }
  }
}

}  // namespace
