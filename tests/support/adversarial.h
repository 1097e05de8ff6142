// Floats that stress the reverse conversions: NaN, infinities, huge and
// tiny values, and values next to every rounding boundary k + 0.5 of the
// byte clamp and either side of 255.5 and 256.
#ifndef PIXKIT_TESTS_ADVERSARIAL_H
#define PIXKIT_TESTS_ADVERSARIAL_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "support/fp_env.h"

namespace pixkit::test {

// The hand-picked special values.
inline std::vector<float> special_floats() {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  return {nan,
          -nan,
          inf,
          -inf,
          1e30f,
          -1e30f,
          3e38f,
          -3e38f,
          3.4e38f,
          -3.4e38f,
          from_bits(1),
          -from_bits(1),
          1e-40f,
          0.0f,
          -0.0f,
          0.5f,
          -0.5f,
          std::nextafter(0.5f, 0.0f),
          -1.0f,
          127.5f,
          std::nextafter(127.5f, 200.0f),
          std::nextafter(127.5f, 0.0f),
          255.5f,
          std::nextafter(255.5f, 0.0f),
          256.0f,
          std::nextafter(256.0f, 0.0f),
          2.1e9f,
          2.2e9f,
          -2.2e9f,
          4.3e9f};
}

// Every k + 0.5 for k = -2 .. 257, and the floats either side of it.
inline std::vector<float> rounding_edges() {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> v;
  for (int b = -2; b <= 257; ++b) {
    const float edge = static_cast<float>(b) + 0.5f;
    v.push_back(edge);
    v.push_back(std::nextafter(edge, -inf));
    v.push_back(std::nextafter(edge, inf));
  }
  return v;
}

// n floats: one in three a special value or rounding edge picked at
// random, the rest spread over -400 .. 700.
inline std::vector<float> adversarial_floats(std::size_t n, std::uint32_t seed) {
  std::vector<float> special = special_floats();
  const std::vector<float> edges = rounding_edges();
  special.insert(special.end(), edges.begin(), edges.end());
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> value(-400.0f, 700.0f);
  std::uniform_int_distribution<std::size_t> pick(0, special.size() - 1);
  std::vector<float> v(n);
  for (float &f : v) f = (gen() % 3 == 0) ? special[pick(gen)] : value(gen);
  return v;
}

// n floats holding every special value (n must be at least their number),
// then as many rounding edges as fit, then adversarial_floats, in an order
// given by the seed: for small inputs that must contain every case.
inline std::vector<float> every_special_float(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<float> v = special_floats(), edges = rounding_edges();
  std::shuffle(edges.begin(), edges.end(), gen);
  v.insert(v.end(), edges.begin(), edges.end());
  const std::vector<float> rest = adversarial_floats(n > v.size() ? n - v.size() : 0, seed);
  v.insert(v.end(), rest.begin(), rest.end());
  if (n >= special_floats().size()) v.resize(n);
  std::shuffle(v.begin(), v.end(), gen);
  return v;
}

}  // namespace pixkit::test

#endif  // PIXKIT_TESTS_ADVERSARIAL_H
