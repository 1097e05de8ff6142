// The integer luma routes give the model's luma for every colour.
#include <cmath>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "rgb_luma_sum.h"
#include "rgb_model.h"

namespace {

using namespace pixkit::detail;

// a * b + c in float with one rounding.
float fused(float a, float b, float c) {
#if defined(_WIN32)
  // MinGW-w64's fmaf rounds twice (through a double), so it is built here:
  // the product is exact in double, the sum is rounded to odd there (its
  // exact error from TwoSum), and with the 29 bits to spare the rounding
  // to float then cannot meet a false halfway case.
  const double p = static_cast<double>(a) * b, sum = p + c;
  const double c_part = sum - p, error = (p - (sum - c_part)) + (c - c_part);
  std::uint64_t bits;
  std::memcpy(&bits, &sum, sizeof bits);
  double odd = sum;
  if (error != 0 && (bits & 1) == 0) odd = std::nextafter(sum, error > 0 ? INFINITY : -INFINITY);
  return static_cast<float>(odd);
#else
  return std::fma(a, b, c);
#endif
}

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
