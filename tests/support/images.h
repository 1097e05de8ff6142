// Small image helpers shared by the colour tests.
#ifndef PIXKIT_TESTS_IMAGES_H
#define PIXKIT_TESTS_IMAGES_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace pixkit::test {

// All 2^24 colours, colour c = (c >> 16, c >> 8, c) at pixel c.
inline std::vector<unsigned char> all_colours() {
  std::vector<unsigned char> rgb(3u << 24);
  for (std::uint32_t c = 0; c < (1u << 24); ++c) {
    rgb[3 * c] = static_cast<unsigned char>(c >> 16);
    rgb[3 * c + 1] = static_cast<unsigned char>(c >> 8);
    rgb[3 * c + 2] = static_cast<unsigned char>(c);
  }
  return rgb;
}

inline std::vector<unsigned char> random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<unsigned char> v(n);
  for (auto &b : v) b = static_cast<unsigned char>(byte(gen));
  return v;
}

// A float row table over `height` rows of `width` floats, the rows laid out
// in reverse order in one block, so that row r + 1 lies before row r.
struct ReversedPlane {
  ReversedPlane(int height, int width)
      : data(static_cast<std::size_t>(height) * width), rows(height) {
    for (int r = 0; r < height; ++r)
      rows[r] = data.data() + static_cast<std::size_t>(height - 1 - r) * width;
  }
  std::vector<float> data;
  std::vector<float *> rows;
};

}  // namespace pixkit::test

#endif  // PIXKIT_TESTS_IMAGES_H
