// Every conversion with nothing to convert: a count or a dimension of 0 or
// less, for the 4:2:0 functions fewer than 2 rows or columns, and for the
// block-row functions an empty range. Nothing is
// read (the inputs and row tables here are NULL), no output is written,
// no floating-point exception is raised, and rgb2ycrcb_wm stores quiet NaN
// means.
#include <algorithm>
#include <cfenv>
#include <climits>
#include <cmath>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "pixkit.h"
#include "rgb_conversions.h"
#include "support/conversion_calls.h"
#include "support/fp_env.h"

namespace {

using pixkit::detail::Conversion;
using pixkit::test::bits;

struct Empty {
  Conversion fn;
  int height, width;               // rgb2ycrcb: the count is height * width, width 1
  int first = 0, count = INT_MAX;  // the block-row functions' range
};

std::string name(const Empty &c) {
  return std::string(pixkit::detail::name(c.fn)) + " " + std::to_string(c.height) + " x " +
         std::to_string(c.width) + " rows " + std::to_string(c.first) + " + " +
         std::to_string(c.count);
}

constexpr float kFloat = 42.0f;
constexpr unsigned char kByte = 0x5A;

const Empty kCases[] = {
    {.fn = Conversion::rgb2ycrcb, .height = 0, .width = 1},
    {.fn = Conversion::rgb2ycrcb, .height = -1, .width = 1},
    {.fn = Conversion::rgb2ycrcb, .height = INT_MIN, .width = 1},

    {.fn = Conversion::ycrcb2rgb, .height = 0, .width = 4},
    {.fn = Conversion::ycrcb2rgb, .height = -1, .width = 4},
    {.fn = Conversion::ycrcb2rgb, .height = 3, .width = 0},
    {.fn = Conversion::ycrcb2rgb, .height = 3, .width = -2},
    {.fn = Conversion::ycrcb2rgb, .height = INT_MIN, .width = 1},

    {.fn = Conversion::rgb2ycrcb_wm, .height = 0, .width = 5},
    {.fn = Conversion::rgb2ycrcb_wm, .height = 3, .width = 0},
    {.fn = Conversion::rgb2ycrcb_wm, .height = 0, .width = 0},
    {.fn = Conversion::rgb2ycrcb_wm, .height = -2, .width = 4},
    {.fn = Conversion::rgb2ycrcb_wm, .height = 4, .width = -2},
    {.fn = Conversion::rgb2ycrcb_wm, .height = 1, .width = INT_MIN},

    {.fn = Conversion::rgb2yuv, .height = -2, .width = 4},
    {.fn = Conversion::rgb2yuv, .height = 4, .width = -2},
    {.fn = Conversion::rgb2yuv, .height = -4, .width = -4},
    {.fn = Conversion::rgb2yuv, .height = 0, .width = 4},
    {.fn = Conversion::rgb2yuv, .height = 1, .width = 5},
    {.fn = Conversion::rgb2yuv, .height = 5, .width = 1},
    {.fn = Conversion::rgb2yuv, .height = 1, .width = INT_MAX},

    {.fn = Conversion::yuv2rgb, .height = -2, .width = 4},
    {.fn = Conversion::yuv2rgb, .height = 4, .width = -2},
    {.fn = Conversion::yuv2rgb, .height = 4, .width = 0},
    {.fn = Conversion::yuv2rgb, .height = 1, .width = 5},
    {.fn = Conversion::yuv2rgb, .height = INT_MAX, .width = 1},

    // Images without a block, and ranges outside a real image
    // (rgb420_rows_test.cpp clips ranges in full).
    {.fn = Conversion::rgb2yuv_rows, .height = 1, .width = 8},
    {.fn = Conversion::rgb2yuv_rows, .height = -4, .width = 4, .first = INT_MIN},
    {.fn = Conversion::rgb2yuv_rows, .height = 4, .width = 4, .first = 2, .count = 1},
    {.fn = Conversion::rgb2yuv_rows, .height = 4, .width = 4, .first = 0, .count = 0},

    {.fn = Conversion::yuv2rgb_rows, .height = 8, .width = 1},
    {.fn = Conversion::yuv2rgb_rows, .height = INT_MAX, .width = -2},
    {.fn = Conversion::yuv2rgb_rows, .height = 4, .width = 4, .first = -1, .count = 1},
    {.fn = Conversion::yuv2rgb_rows, .height = 4, .width = 4, .first = 1, .count = INT_MIN},
};

// Where a call may write: every output is one element, pre-filled.
struct Outputs {
  float y = kFloat, cr = kFloat, cb = kFloat, yuv = kFloat;
  unsigned char rgb = kByte;
  double ym = -1, crm = -1, cbm = -1;
};

// The call of a case: every input and row table null, every output one
// pre-filled element.
int call(const Empty &c, Outputs &o) {
  const pixkit::calls::Operands ops{.height = c.height,
                                    .width = c.width,
                                    .first = c.first,
                                    .count = c.count,
                                    .y = &o.y,
                                    .cr = &o.cr,
                                    .cb = &o.cb,
                                    .y_mean = &o.ym,
                                    .cr_mean = &o.crm,
                                    .cb_mean = &o.cbm,
                                    .yuv = &o.yuv,
                                    .rgb_out = &o.rgb};
  return pixkit::calls::entry_of(c.fn).call(nullptr, ops);
}

TEST(EmptyConversions, EveryConversionHasCases) {
  for (Conversion fn : pixkit::detail::kConversions)
    EXPECT_TRUE(std::any_of(std::begin(kCases), std::end(kCases), [fn](const Empty &c) {
      return c.fn == fn;
    })) << pixkit::detail::name(fn);
}

TEST(EmptyConversions, ReadNothingWriteNothingAndRaiseNothing) {
  for (const Empty &c : kCases) {
    SCOPED_TRACE(name(c));
    Outputs o;
    std::feclearexcept(FE_ALL_EXCEPT);
    const int rc = call(c, o);
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW));
    EXPECT_EQ(bits(o.y), bits(kFloat));
    EXPECT_EQ(bits(o.cr), bits(kFloat));
    EXPECT_EQ(bits(o.cb), bits(kFloat));
    EXPECT_EQ(bits(o.yuv), bits(kFloat));
    EXPECT_EQ(o.rgb, kByte);
    if (c.fn == Conversion::rgb2ycrcb_wm) {
      for (double v : {o.ym, o.crm, o.cbm}) {
        EXPECT_TRUE(std::isnan(v));
        EXPECT_NE(bits(v) & (1ull << 51), 0u) << "signalling NaN";
      }
    }
  }
}

}  // namespace
