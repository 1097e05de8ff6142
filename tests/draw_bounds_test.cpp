// The bounds check of the drawing functions (draw_bounds.h): a figure lies
// inside a raster exactly when every pixel the C function draws does, and
// the box it gives is the box of those pixels. Each figure is drawn into a
// raster with a margin wide enough to catch every pixel it draws.
#include <algorithm>
#include <climits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "draw_bounds.h"
#include "pixkit.h"
#include "support/raster.h"

namespace {

using pixkit::detail::FigureBox;
using pixkit::test::PixelSet;
using pixkit::test::Raster;

constexpr int kHeight = 12, kWidth = 10, kMargin = 64;

// What the check must say of the pixels a call drew.
void expect_check_agrees(const PixelSet &drawn, bool inside, const FigureBox &box) {
  bool all_inside = true;
  FigureBox want{0, 0, -1, -1};
  for (const auto &[r, c] : drawn) {
    all_inside = all_inside && r >= 0 && r < kHeight && c >= 0 && c < kWidth;
    if (want.empty()) want = {r, c, r, c};
    want = {std::min<long long>(want.top, r), std::min<long long>(want.left, c),
            std::max<long long>(want.bottom, r), std::max<long long>(want.right, c)};
  }
  EXPECT_EQ(inside, all_inside);
  if (inside) {
    EXPECT_EQ(box.empty(), want.empty());
    if (!want.empty()) {
      EXPECT_EQ(box.top, want.top);
      EXPECT_EQ(box.left, want.left);
      EXPECT_EQ(box.bottom, want.bottom);
      EXPECT_EQ(box.right, want.right);
    }
  }
}

TEST(DrawBounds, AgreeWithThePixelsDrawn) {
  std::mt19937 rng(26);
  std::uniform_int_distribution<int> at(-16, 24), delta(-30, 30), size(-2, 20);
  for (int i = 0; i < 4000; ++i) {
    const int y = at(rng), x = at(rng), dy = delta(rng), dx = delta(rng), s = size(rng);
    SCOPED_TRACE("y " + std::to_string(y) + " x " + std::to_string(x) + " dy " +
                 std::to_string(dy) + " dx " + std::to_string(dx) + " size " + std::to_string(s));
    FigureBox box;
    {
      const Raster r(kHeight, kWidth, kMargin);
      draw_vect(r.img(), y, x, dy, dx, 1);
      const bool inside = pixkit::detail::vect_inside(y, x, dy, dx, kHeight, kWidth, &box);
      expect_check_agrees(r.changed(), inside, box);
    }
    {
      const Raster r(kHeight, kWidth, kMargin);
      draw_square(r.img(), y, x, s, 1);
      const bool inside = pixkit::detail::square_inside(y, x, s, kHeight, kWidth, &box);
      expect_check_agrees(r.changed(), inside, box);
    }
    {
      const Raster r(kHeight, kWidth, kMargin);
      draw_diamond(r.img(), y, x, s, 1);
      const bool inside = pixkit::detail::diamond_inside(y, x, s, kHeight, kWidth, &box);
      expect_check_agrees(r.changed(), inside, box);
    }
  }
}

// Arguments no C call can take: outside, unless the figure draws nothing.
TEST(DrawBounds, ArgumentsBeyondIntLieOutside) {
  const long long big = 1LL << 40;
  FigureBox box;
  EXPECT_FALSE(pixkit::detail::vect_inside(big, 0, 1, 1, kHeight, kWidth, &box));
  EXPECT_FALSE(pixkit::detail::vect_inside(0, 0, 0, -big, kHeight, kWidth, &box));
  EXPECT_FALSE(pixkit::detail::vect_inside(0, 0, INT_MIN, 0, kHeight, kWidth, &box));
  EXPECT_FALSE(pixkit::detail::square_inside(0, -big, 2, kHeight, kWidth, &box));
  EXPECT_FALSE(pixkit::detail::diamond_inside(0, 0, big, big, big, &box));
  EXPECT_TRUE(pixkit::detail::vect_inside(big, -big, 0, 0, kHeight, kWidth, &box));
  EXPECT_TRUE(box.empty());
  EXPECT_TRUE(pixkit::detail::square_inside(big, big, -big, kHeight, kWidth, &box));
  EXPECT_TRUE(box.empty());
  EXPECT_TRUE(pixkit::detail::diamond_inside(-big, big, 1, kHeight, kWidth, &box));
  EXPECT_TRUE(box.empty());
}

}  // namespace
