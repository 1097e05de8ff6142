// A fused multiply-add in float that rounds once on every platform the
// tests run on, for references that need one.
#ifndef PIXKIT_TESTS_FUSED_H
#define PIXKIT_TESTS_FUSED_H

#include <cmath>
#include <cstdint>
#include <cstring>

// a * b + c in float with one rounding.
inline float fused(float a, float b, float c) {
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

#endif  // PIXKIT_TESTS_FUSED_H
