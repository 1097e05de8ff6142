// The conversions give the same bits whatever floating-point environment
// the caller has set, restore it, and never trap.
#include <cfenv>
#if defined(__SSE2_MATH__) || defined(__x86_64__)
#include <immintrin.h>
#endif
#include <vector>

#include <gtest/gtest.h>

#include "pixkit.h"
#include "support/conversions.h"
#include "support/fp_env.h"

namespace {

// Every conversion through the public functions, at every harness size.
std::vector<unsigned char> run_all() {
  std::vector<unsigned char> out;
  for (const auto &size : pixkit::test::kHarnessSizes) {
    const auto bytes = pixkit::test::run_every_conversion(nullptr, size.h, size.w);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

TEST(ColourFpEnvironment, SameBitsUnderEveryRoundingModeAndModeRestored) {
  const std::vector<unsigned char> reference = run_all();
  for (int mode : pixkit::test::kRoundingModes) {
    SCOPED_TRACE(pixkit::test::rounding_name(mode));
    std::vector<unsigned char> got;
    int after;
    {
      pixkit::test::ScopedRounding rounding(mode);
      got = run_all();
      after = std::fegetround();
    }
    EXPECT_EQ(after, mode);
    EXPECT_TRUE(got == reference);
  }
}

TEST(ColourFpEnvironment, NoTrapWithEveryExceptionUnmaskedAndMasksRestored) {
  const std::vector<unsigned char> reference = run_all();
  std::vector<unsigned char> got;
  int enabled;
  {
    pixkit::test::ScopedTraps traps;
    got = run_all();
    enabled = fegetexcept();
  }
  EXPECT_EQ(enabled, FE_ALL_EXCEPT);
  EXPECT_TRUE(got == reference);
}

// The caller's state comes back whole, flags included: a call neither
// raises a flag the caller can see (the NaN and huge inputs raise invalid
// and inexact inside) nor clears one the caller had raised.
TEST(ColourFpEnvironment, CallerStateUntouchedFlagsIncludedUnderEverySetting) {
  const std::vector<unsigned char> reference = run_all();
  for (const auto &setting : pixkit::test::kFpSettings) {
    SCOPED_TRACE(setting.name);
    std::vector<unsigned char> got;
    pixkit::test::FpState before, after;
    {
      pixkit::test::FpSettingScope scope(setting);
      before = pixkit::test::fp_state();
      got = run_all();
      after = pixkit::test::fp_state();
    }
    EXPECT_EQ(after.rounding, before.rounding);
    EXPECT_EQ(after.traps, before.traps);
    EXPECT_EQ(after.flags, before.flags);
    EXPECT_EQ(after.mxcsr, before.mxcsr);
    EXPECT_TRUE(got == reference);
  }
}

#if defined(__SSE2_MATH__) || defined(__x86_64__)
TEST(ColourFpEnvironment, FlushToZeroAndDenormalsAreZeroDoNotChangeResults) {
  const std::vector<unsigned char> reference = run_all();
  const unsigned saved = _mm_getcsr();
  const unsigned ftz_daz = saved | 0x8040u;
  _mm_setcsr(ftz_daz);
  const std::vector<unsigned char> got = run_all();
  const unsigned after = _mm_getcsr();
  _mm_setcsr(saved);
  EXPECT_EQ(after & ~0x3Fu, ftz_daz & ~0x3Fu);
  EXPECT_TRUE(got == reference);
}
#endif

}  // namespace
