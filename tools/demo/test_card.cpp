#include "test_card.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace pixkit::demo {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// Band boundaries, in rows.
constexpr int kBarsEnd = 160;
constexpr int kRampEnd = 240;
constexpr int kGradientEnd = 400;

struct Rgb {
  unsigned char r, g, b;
};

constexpr Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0};

Rgb bars(int x) {
  static constexpr std::array<Rgb, 8> kBars{{{255, 255, 255},
                                             {255, 255, 0},
                                             {0, 255, 255},
                                             {0, 255, 0},
                                             {255, 0, 255},
                                             {255, 0, 0},
                                             {0, 0, 255},
                                             {0, 0, 0}}};
  return kBars[static_cast<std::size_t>(x * 8 / kWidth)];
}

// x * 256 / width spreads the 256 levels over 640 columns, two or three
// columns each, so every level appears.
Rgb ramp(int x) {
  const auto v = static_cast<unsigned char>(x * 256 / kWidth);
  return {v, v, v};
}

// Hue runs once round the colour wheel from left to right; going down, the
// colour fades linearly towards mid grey.
Rgb gradient(int y, int x) {
  const double hue = 6.0 * x / kWidth;  // 0 .. 6, one unit per sextant
  const double fade = static_cast<double>(y - kRampEnd) / (kGradientEnd - kRampEnd - 1);
  auto channel = [&](double centre) {
    double d = std::fabs(std::fmod(hue - centre + 9.0, 6.0) - 3.0);  // 0 .. 3
    double full = d <= 1.0 ? 1.0 : d >= 2.0 ? 0.0 : 2.0 - d;         // trapezoid
    double v = 255.0 * full * (1.0 - fade) + 128.0 * fade;
    return static_cast<unsigned char>(std::lround(v));
  };
  return {channel(0.0), channel(2.0), channel(4.0)};
}

// Five zones of 128 columns: checkerboards of 1, 2, 4 and 8 pixel cells,
// then single-pixel stripes that alternate red/cyan by column in the upper
// half and blue/yellow by row in the lower half.
Rgb pattern(int y, int x) {
  const int zone = x / 128;
  if (zone < 4) {
    const int cell = 1 << zone;
    return ((y / cell + x / cell) % 2 == 0) ? kWhite : kBlack;
  }
  if (y < (kGradientEnd + kHeight) / 2) return x % 2 == 0 ? Rgb{255, 0, 0} : Rgb{0, 255, 255};
  return y % 2 == 0 ? Rgb{0, 0, 255} : Rgb{255, 255, 0};
}

Rgb card_pixel(int y, int x) {
  if (y < kBarsEnd) return bars(x);
  if (y < kRampEnd) return ramp(x);
  if (y < kGradientEnd) return gradient(y, x);
  return pattern(y, x);
}

}  // namespace

RgbImage make_test_card() {
  RgbImage img;
  img.height = kHeight;
  img.width = kWidth;
  img.rgb.resize(img.pixels() * 3);
  unsigned char *p = img.rgb.data();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x, p += 3) {
      const Rgb c = card_pixel(y, x);
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  return img;
}

}  // namespace pixkit::demo
