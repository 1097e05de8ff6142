// The integer luma routes give the model's luma for every colour.
#include <cmath>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "rgb_luma_sum.h"
#include "rgb_model.h"
#include "support/fused.h"

namespace {

using namespace pixkit::detail;

float luma_of_sum_fma(std::uint32_t s) {
  const float f = static_cast<float>(s);
  return fused(f, kLumaHigh, f * kLumaLow);
}

TEST(LumaSum, SplitConstantsAreTheNearestFloats) {
  EXPECT_EQ(kLumaHigh, static_cast<float>(0.001));
  EXPECT_EQ(kLumaLow, static_cast<float>(0.001 - static_cast<double>(kLumaHigh)));
}

TEST(LumaSum, EveryRouteGivesTheModelLumaForAllColours) {
  long wrong_double = 0, wrong_fma = 0;
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b) {
        const auto r8 = static_cast<std::uint8_t>(r), g8 = static_cast<std::uint8_t>(g),
                   b8 = static_cast<std::uint8_t>(b);
        const float model = luma(r8, g8, b8);
        const std::uint32_t s = luma_sum(r8, g8, b8);
        wrong_double += luma_of_sum(s) != model;
        wrong_fma += luma_of_sum_fma(s) != model;
      }
  EXPECT_EQ(wrong_double, 0);
  EXPECT_EQ(wrong_fma, 0);
}

// Sums no colour reaches are covered too, so a kernel may apply the route to
// any S in range.
TEST(LumaSum, FmaRouteMatchesTheDoubleRouteOnEverySum) {
  long wrong = 0;
  for (std::uint32_t s = 0; s <= 255000; ++s) wrong += luma_of_sum_fma(s) != luma_of_sum(s);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(luma_of_sum(255000), 255.0f);
}

}  // namespace
