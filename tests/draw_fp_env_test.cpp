// The drawing functions mark the same pixels whatever floating-point state
// the caller has set (rounding mode, unmasked traps, FTZ/DAZ, raised
// flags), never trap, and leave that state exactly as they found it.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "pixkit.h"
#include "support/fp_env.h"

namespace {

using pixkit::test::fp_state;
using pixkit::test::FpSettingScope;
using pixkit::test::FpState;
using pixkit::test::kFpSettings;

constexpr int kSize = 141, kCentre = 70, kReach = 60;

// A contiguous raster with its row table.
struct Canvas {
  std::vector<unsigned char> pixels = std::vector<unsigned char>(kSize * kSize);
  std::vector<unsigned char *> rows = std::vector<unsigned char *>(kSize);
  Canvas() {
    for (int r = 0; r < kSize; ++r) rows[r] = pixels.data() + r * kSize;
  }
};

// Every figure, one canvas each: the vectors of every delta (dy, dx) in
// -60..60 from the centre, in the colour 1 + (dy + dx) mod 255 so that
// each leaves its own mark, then squares and diamonds of every size 0..60.
// Returns each canvas's bytes, one after the other. Run under a setting,
// it must not call anything that could trap other than the library.
std::vector<unsigned char> draw_everything() {
  std::vector<unsigned char> out;
  Canvas canvas;
  auto flush = [&]() {
    out.insert(out.end(), canvas.pixels.begin(), canvas.pixels.end());
    std::memset(canvas.pixels.data(), 0, canvas.pixels.size());
  };
  for (int dy = -kReach; dy <= kReach; ++dy) {
    for (int dx = -kReach; dx <= kReach; ++dx)
      draw_vect(canvas.rows.data(), kCentre, kCentre, dy, dx, 1 + (dy + dx + 2 * kReach) % 255);
    flush();
  }
  for (int size = 0; size <= kReach; ++size) {
    draw_square(canvas.rows.data(), 3, 5, size, size + 1);
    draw_diamond(canvas.rows.data(), 70, 75, size, size + 1);
  }
  flush();
  return out;
}

TEST(DrawFpEnvironment, SamePixelsAndCallerStateUntouchedUnderEverySetting) {
  const std::vector<unsigned char> reference = draw_everything();
  for (const auto &setting : kFpSettings) {
    SCOPED_TRACE(setting.name);
    std::vector<unsigned char> got;
    FpState before, after;
    {
      FpSettingScope scope(setting);
      before = fp_state();
      got = draw_everything();
      after = fp_state();
    }
    EXPECT_EQ(after.rounding, before.rounding);
    EXPECT_EQ(after.traps, before.traps);
    EXPECT_EQ(after.flags, before.flags);
    EXPECT_EQ(after.control, before.control);
    EXPECT_TRUE(got == reference);
  }
}

// A falling vector whose start under round-upward would be one column over
// (the accumulator 7 - 3/7 rounded up truncates to 4): under every setting
// it starts on (0, 3), and a single call changes no flag.
TEST(DrawFpEnvironment, FallingVectorStartsOnItsRoundToNearestColumn) {
  const std::vector<std::pair<int, int>> expected = {{0, 3}, {1, 4}, {2, 4}, {3, 5},
                                                     {4, 5}, {5, 6}, {6, 6}};
  for (const auto &setting : kFpSettings) {
    SCOPED_TRACE(setting.name);
    Canvas canvas;
    FpState before, after;
    {
      FpSettingScope scope(setting);
      before = fp_state();
      draw_vect(canvas.rows.data(), 7, 7, -7, -3, 1);
      after = fp_state();
    }
    EXPECT_TRUE(after == before);
    std::vector<std::pair<int, int>> got;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        if (canvas.rows[r][c]) got.push_back({r, c});
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
