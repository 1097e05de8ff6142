// The conversions give the same bits whatever floating-point environment
// the caller has set, restore it, and never trap.
#include <cfenv>
#if defined(__SSE2_MATH__) || defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "pixkit.h"
#include "support/fp_env.h"
#include "support/images.h"

namespace {

using pixkit::test::from_bits;

constexpr int kH = 6, kW = 10, kN = kH * kW;

// Floats that stress the reverse conversions: NaN, infinities, huge and
// tiny values, values either side of k + 0.5 and of 255.5 and 256.
std::vector<float> adversarial_floats(std::size_t n, std::uint32_t seed) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> special = {
      std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f, 3e38f, -3e38f,
      from_bits(1), -from_bits(1), 1e-40f, 0.0f, -0.0f, 0.5f, -0.5f, 255.5f, 256.0f,
      std::nextafter(255.5f, 0.0f), std::nextafter(256.0f, 0.0f), std::nextafter(0.5f, 0.0f),
      127.5f, std::nextafter(127.5f, 200.0f), std::nextafter(127.5f, 0.0f), -1.0f, 2.1e9f,
      -2.2e9f, 4.3e9f};
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> value(-400.0f, 700.0f);
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = (i % 3 == 0) ? special[(i / 3) % special.size()] : value(gen);
  return v;
}

// Runs all five conversions on fixed inputs and returns every output byte.
std::vector<unsigned char> run_all() {
  static const auto rgb = pixkit::test::random_bytes(3 * kN, 3);
  static const auto planes = adversarial_floats(3 * kN, 4);
  std::vector<unsigned char> out;
  auto append = [&out](const void *p, std::size_t n) {
    const auto *b = static_cast<const unsigned char *>(p);
    out.insert(out.end(), b, b + n);
  };

  std::vector<float> y(kN), cr(kN), cb(kN);
  rgb2ycrcb(rgb.data(), kN, y.data(), cr.data(), cb.data());
  append(y.data(), sizeof(float) * kN);
  append(cr.data(), sizeof(float) * kN);
  append(cb.data(), sizeof(float) * kN);

  std::vector<float *> yr(kH), crr(kH), cbr(kH);
  for (int r = 0; r < kH; ++r) {
    yr[r] = y.data() + r * kW;
    crr[r] = cr.data() + r * kW;
    cbr[r] = cb.data() + r * kW;
  }
  double means[3];
  rgb2ycrcb_wm(rgb.data(), kH, kW, yr.data(), &means[0], crr.data(), &means[1], cbr.data(),
               &means[2]);
  append(y.data(), sizeof(float) * kN);
  append(means, sizeof means);

  std::vector<float> p(planes);
  for (int r = 0; r < kH; ++r) {
    yr[r] = p.data() + r * kW;
    crr[r] = p.data() + kN + r * kW;
    cbr[r] = p.data() + 2 * kN + r * kW;
  }
  std::vector<unsigned char> img(3 * kN);
  ycrcb2rgb(yr.data(), crr.data(), cbr.data(), kH, kW, img.data());
  append(img.data(), img.size());

  std::vector<float> yuv(kN * 3 / 2);
  rgb2yuv(rgb.data(), kH, kW, yuv.data());
  append(yuv.data(), sizeof(float) * yuv.size());
  yuv2rgb(planes.data(), kH, kW, img.data());
  append(img.data(), img.size());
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
      GTEST_SKIP() << "this CPU cannot trap floating-point exceptions (enabled: "
                   << fegetexcept() << ")";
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

}  // namespace
