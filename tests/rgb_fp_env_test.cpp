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
#if !defined(__x86_64__) && !defined(__i386__)
    // x86 always has the traps; most ARM cores have none, and there the
    // enable bits read back as zero.
    if (fegetexcept() != FE_ALL_EXCEPT)
      GTEST_SKIP() << "this CPU cannot trap floating-point exceptions (enabled: " << fegetexcept()
                   << ")";
#endif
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
    EXPECT_EQ(after.control, before.control);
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

#if defined(__aarch64__)
using pixkit::test::read_fpcr;
using pixkit::test::write_fpcr;

// Flush-to-zero (FZ), default NaN (DN) and, where the CPU has them, the
// alternate handling controls AH, FIZ and NEP: the results stay the same
// and the caller's FPCR comes back, rounding toward zero included.
TEST(ColourFpEnvironment, FpcrControlsDoNotChangeResultsAndComeBack) {
  const std::vector<unsigned char> reference = run_all();
  const std::uint64_t saved = read_fpcr();
  constexpr std::uint64_t kFz = pixkit::test::kFpcrFz, kDn = 1u << 25;
  constexpr std::uint64_t kAlternate = 0x7;  // AH, FIZ, NEP (FEAT_AFP)
  for (std::uint64_t controls : {kFz, kFz | kDn, kFz | kDn | kAlternate}) {
    SCOPED_TRACE(testing::Message() << "FPCR controls " << std::hex << controls);
    write_fpcr(saved | controls);
    std::fesetround(FE_TOWARDZERO);
    const std::uint64_t set = read_fpcr();  // without the bits this CPU lacks
    const std::vector<unsigned char> got = run_all();
    const std::uint64_t after = read_fpcr();
    write_fpcr(saved);
    EXPECT_TRUE(set & kFz);
    EXPECT_EQ(after, set);
    EXPECT_TRUE(got == reference);
  }
}
#endif

#if defined(__riscv)
using pixkit::test::read_fcsr;
using pixkit::test::write_fcsr;

// Every rounding mode fcsr can hold, round to nearest with ties away from
// zero (RMM, which <cfenv> cannot set) included, with no flag or every flag
// raised: the same results, and the caller's whole fcsr comes back.
TEST(ColourFpEnvironment, FcsrRoundingModesAndFlagsDoNotChangeResultsAndComeBack) {
  const std::vector<unsigned char> reference = run_all();
  const std::uint64_t saved = read_fcsr();
  for (std::uint64_t frm = 0; frm <= 4; ++frm) {
    for (std::uint64_t fflags : {0x00u, 0x1fu}) {
      SCOPED_TRACE(testing::Message() << "frm " << frm << ", fflags " << std::hex << fflags);
      const std::uint64_t set = frm << 5 | fflags;
      write_fcsr(set);
      const std::vector<unsigned char> got = run_all();
      const std::uint64_t after = read_fcsr();
      write_fcsr(saved);
      EXPECT_EQ(after, set);
      EXPECT_TRUE(got == reference);
    }
  }
}
#endif

}  // namespace
