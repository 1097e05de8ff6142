// The AVX2 green division near its rounding boundaries: the float estimate
// decides a lane alone only when it lies far enough from k + 0.5, so the
// lanes just inside and just outside that distance are where a wrong error
// bound would show.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "rgb_kernels.h"
#include "rgb_model.h"

namespace {

using pixkit::detail::kScalarKernels;
using pixkit::detail::RgbKernels;

const RgbKernels *avx2_set() {
  const auto list = pixkit::detail::runnable_kernel_sets();
  for (std::size_t i = 0; i < list.count; ++i)
    if (std::strcmp(list.sets[i]->name, "avx2") == 0) return list.sets[i];
  return nullptr;
}

// For every R and B, Y runs over 16 floats either side of the value whose
// green quotient is k + 0.5, for k = -1, 255 and six random k between.
TEST(Avx2Green, MatchesExactDivisionAcrossEveryFastLaneLimit) {
  const RgbKernels *avx2 = avx2_set();
  if (avx2 == nullptr) GTEST_SKIP() << "no AVX2 with FMA on this CPU";
  using pixkit::detail::kWeightB;
  using pixkit::detail::kWeightG;
  using pixkit::detail::kWeightR;
  constexpr int kSpan = 16;
  std::mt19937 gen(5);
  std::uniform_int_distribution<int> pick_k(0, 254);
  std::vector<float> y, cr, cb;
  for (int r = 0; r < 256; ++r) {
    y.clear();
    cr.clear();
    cb.clear();
    for (int b = 0; b < 256; ++b) {
      int ks[8] = {-1, 255};
      for (int i = 2; i < 8; ++i) ks[i] = pick_k(gen);
      for (int k : ks) {
        float v = static_cast<float>(kWeightG * (k + 0.5) + kWeightR * r + kWeightB * b);
        for (int s = 0; s < kSpan; ++s) v = std::nextafter(v, -INFINITY);
        for (int s = 0; s <= 2 * kSpan; ++s, v = std::nextafter(v, INFINITY)) {
          y.push_back(v);
          cr.push_back(static_cast<float>(r) - v);
          cb.push_back(static_cast<float>(b) - v);
        }
      }
    }
    const std::size_t n = y.size();
    std::vector<unsigned char> expected(3 * n, 1), got(3 * n, 2);
    kScalarKernels.from_ycc(y.data(), cr.data(), cb.data(), n, expected.data());
    avx2->from_ycc(y.data(), cr.data(), cb.data(), n, got.data());
    ASSERT_EQ(got, expected) << "R = " << r;
  }
}

}  // namespace
