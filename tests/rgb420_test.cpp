// Packed 4:2:0 conversions: rgb2yuv and yuv2rgb.
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pixkit.h"
#include "support/fp_env.h"
#include "support/images.h"

namespace {

using pixkit::test::bits;
using pixkit::test::from_bits;

constexpr std::uint32_t kFloatSentinel = 0x7FC0BEEFu;  // a NaN no conversion produces
constexpr int kGuard = 8;                              // floats or pixels past the end

struct Ycc {
  float y, cr, cb;
};

Ycc convert_pixel(const unsigned char *px) {
  Ycc v;
  rgb2ycrcb(px, 1, &v.y, &v.cr, &v.cb);
  return v;
}

// Expected rgb2yuv output, built pixel by pixel from the full-resolution
// conversion: Y of (r, c) at r * W + c, Cr and Cb of block (i, j) from its
// top-left pixel at N + k i + j and N + N/4 + k i + j; with an odd size the
// last row or column is skipped; every other float keeps the sentinel.
std::vector<std::uint32_t> expected_yuv(const std::vector<unsigned char> &rgb, int h, int w) {
  const std::size_t n = static_cast<std::size_t>(h) * w, q = n / 4;
  const int m = h / 2, k = w / 2;
  std::vector<std::uint32_t> out(n + 2 * q + kGuard, kFloatSentinel);
  if (m == 0 || k == 0) return out;
  for (int r = 0; r < 2 * m; ++r)
    for (int c = 0; c < 2 * k; ++c) {
      const Ycc v = convert_pixel(&rgb[3 * (static_cast<std::size_t>(r) * w + c)]);
      out[static_cast<std::size_t>(r) * w + c] = bits(v.y);
      if (r % 2 == 0 && c % 2 == 0) {
        out[n + static_cast<std::size_t>(k) * (r / 2) + c / 2] = bits(v.cr);
        out[n + q + static_cast<std::size_t>(k) * (r / 2) + c / 2] = bits(v.cb);
      }
    }
  return out;
}

const int kSizes[][2] = {{2, 2}, {2, 4}, {4, 2}, {3, 2}, {2, 3}, {3, 3}, {5, 7},
                         {4, 6}, {6, 9}, {1, 5}, {5, 1}, {0, 4}, {4, 0}, {1, 1}};

TEST(Rgb2yuv, PlacesEveryValueAndLeavesTheRestUntouched) {
  for (const auto &s : kSizes) {
    const int h = s[0], w = s[1];
    SCOPED_TRACE(std::to_string(h) + "x" + std::to_string(w));
    const std::size_t npix = static_cast<std::size_t>(h) * w;
    const auto rgb = pixkit::test::random_bytes(3 * npix, 1000u + h * 31 + w);
    std::vector<std::uint32_t> got(pixkit_yuv420_floats(h, w) + kGuard, kFloatSentinel);
    ASSERT_EQ(rgb2yuv(rgb.data(), h, w, reinterpret_cast<float *>(got.data())), 0);
    EXPECT_EQ(got, expected_yuv(rgb, h, w));
  }
}

TEST(Rgb2yuv, TakesBothDifferencesFromTheTopLeftPixel) {
  // Red top-left pixel, three blue ones: the blue pixels leave no trace in
  // the colour-difference planes.
  const unsigned char rgb[12] = {255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255};
  float yuv[6];
  rgb2yuv(rgb, 2, 2, yuv);
  const float expected[6] = {76.245f, 29.07f, 29.07f, 29.07f, 178.755f, -76.245f};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bits(yuv[i]), bits(expected[i])) << i;
}

TEST(Yuv2rgb, RebuildsEachPixelFromItsLumaAndItsBlockDifferences) {
  for (const auto &s : kSizes) {
    const int h = s[0], w = s[1];
    SCOPED_TRACE(std::to_string(h) + "x" + std::to_string(w));
    const std::size_t n = static_cast<std::size_t>(h) * w, q = n / 4;
    const int m = h / 2, k = w / 2;
    // Random values over and beyond the byte range.
    std::mt19937 gen(77u + h * 13 + w);
    std::uniform_real_distribution<float> value(-300.0f, 600.0f);
    std::vector<float> yuv(pixkit_yuv420_floats(h, w));
    for (float &f : yuv) f = value(gen);

    std::vector<unsigned char> expected(3 * (n + kGuard), 0xC3);
    for (int r = 0; r < 2 * m; ++r)
      for (int c = 0; c < 2 * k; ++c) {
        const std::size_t t = static_cast<std::size_t>(r) * w + c;
        const std::size_t b = static_cast<std::size_t>(k) * (r / 2) + c / 2;
        float *y = &yuv[t], *cr = &yuv[n + b], *cb = &yuv[n + q + b];
        ycrcb2rgb(&y, &cr, &cb, 1, 1, &expected[3 * t]);
      }
    std::vector<unsigned char> got(expected.size(), 0xC3);
    ASSERT_EQ(yuv2rgb(yuv.data(), h, w, got.data()), 0);
    EXPECT_EQ(got, expected);
  }
}

// Values through one uniform 2x2 block.
TEST(Yuv2rgb, UsesTheByteClamp) {
  struct Case {
    const char *name;
    float y, cr, cb;
    unsigned char r, g, b;
  };
  const Case cases[] = {
      {"half adds up", 100.75f, 0, 0, 101, 101, 101},
      {"G quotient rounds", 128, 10, -20, 138, 127, 108},
      // The exact sum lies below 101, the float sum is 101.
      {"float sum", 100.0999984741211f, 0.8999999761581421f, 0, 101, 100, 100},
      {"small negative sum", 0, -0.5f, -0.0f, 0, 0, 0},
      {"above range", 300, 0, 0, 255, 255, 255},
      {"below range", -5, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const float yuv[6] = {c.y, c.y, c.y, c.y, c.cr, c.cb};
    unsigned char out[12];
    ASSERT_EQ(yuv2rgb(yuv, 2, 2, out), 0);
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(out[3 * p], c.r);
      EXPECT_EQ(out[3 * p + 1], c.g);
      EXPECT_EQ(out[3 * p + 2], c.b);
    }
  }
}

TEST(Yuv2rgb, GreysComeBackUnchanged) {
  for (int v = 0; v < 256; ++v) {
    const float f = static_cast<float>(v);
    const float yuv[6] = {f, f, f, f, 0, 0};
    unsigned char out[12];
    yuv2rgb(yuv, 2, 2, out);
    for (int i = 0; i < 12; ++i) ASSERT_EQ(out[i], v) << "grey " << v << " byte " << i;
  }
}

TEST(Yuv2rgb, RedCornerBlockComesBackWithTheCornerColourSpread) {
  const unsigned char rgb[12] = {255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  float yuv[6];
  rgb2yuv(rgb, 2, 2, yuv);
  unsigned char out[12];
  yuv2rgb(yuv, 2, 2, out);
  const unsigned char expected[12] = {255, 0, 0, 179, 0, 0, 179, 0, 0, 179, 0, 0};
  EXPECT_EQ(std::memcmp(out, expected, 12), 0);
}

TEST(Yuv2rgb, EveryColourInUniformBlocksSurvivesTheRoundTrip) {
  // 4096 colours per call, each filling one 2x2 block of a 2 x 8192 image.
  constexpr int kPerCall = 4096, w = 2 * kPerCall;
  std::vector<unsigned char> rgb(3 * 2 * w), back(rgb.size());
  std::vector<float> yuv(2 * w * 3 / 2);
  std::size_t differing = 0;
  for (std::uint32_t base = 0; base < (1u << 24); base += kPerCall) {
    for (int j = 0; j < kPerCall; ++j) {
      const std::uint32_t c = base + j;
      const unsigned char px[3] = {static_cast<unsigned char>(c >> 16),
                                   static_cast<unsigned char>(c >> 8),
                                   static_cast<unsigned char>(c)};
      for (int r = 0; r < 2; ++r)
        for (int dc = 0; dc < 2; ++dc) std::memcpy(&rgb[3 * (r * w + 2 * j + dc)], px, 3);
    }
    rgb2yuv(rgb.data(), 2, w, yuv.data());
    yuv2rgb(yuv.data(), 2, w, back.data());
    if (std::memcmp(rgb.data(), back.data(), rgb.size()) != 0)
      for (std::size_t i = 0; i < rgb.size(); i += 3)
        differing += std::memcmp(&rgb[i], &back[i], 3) != 0;
  }
  EXPECT_EQ(differing, 0u);
}

}  // namespace
