// Streamed runs of to_ycc_sums go through chunks in L1 whose planes are
// copied out one after another: every plane of every chunk, the head that
// aligns the outputs and the tail after the last chunk must all land, with
// the sums, for every offset of the outputs within a cache line.
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "rgb_kernels.h"
#include "support/images.h"
#include "support/kernel_sets.h"

namespace {

using pixkit::detail::ChannelSums;
using pixkit::detail::kScalarKernels;

class StreamedChunks : public pixkit::test::EverySet {};

TEST_P(StreamedChunks, EveryPlaneAndTheSumsMatchScalarAtEveryOutputOffset) {
  // Long enough to stream; 37 pixels past whole chunks.
  const std::size_t n = (std::size_t{1} << 18) + 37;
  const auto rgb = pixkit::test::random_bytes(3 * n, 31);
  std::vector<float> ey(n), ecr(n), ecb(n);
  ChannelSums es{5, 6, 7};
  kScalarKernels.to_ycc_sums(rgb.data(), n, ey.data(), ecr.data(), ecb.data(), &es);

  std::vector<float> oy(n + 16), ocr(n + 16), ocb(n + 16);
  // All three outputs at one offset (streamed), then at three (not).
  for (std::size_t off = 0; off < 18; ++off) {
    const std::size_t fy = off % 16, fcr = off < 16 ? fy : 3, fcb = off < 16 ? fy : 9;
    SCOPED_TRACE(testing::Message() << "offsets " << fy << ", " << fcr << ", " << fcb);
    for (auto *v : {&oy, &ocr, &ocb}) std::fill(v->begin(), v->end(), -7.0f);
    ChannelSums got{5, 6, 7};
    k().to_ycc_sums(rgb.data(), n, oy.data() + fy, ocr.data() + fcr, ocb.data() + fcb, &got);
    EXPECT_EQ(0, std::memcmp(oy.data() + fy, ey.data(), 4 * n)) << "Y";
    EXPECT_EQ(0, std::memcmp(ocr.data() + fcr, ecr.data(), 4 * n)) << "Cr";
    EXPECT_EQ(0, std::memcmp(ocb.data() + fcb, ecb.data(), 4 * n)) << "Cb";
    EXPECT_TRUE(got.r == es.r && got.g == es.g && got.b == es.b);
    const auto kept = [](const std::vector<float> &v, std::size_t from, std::size_t to) {
      return std::all_of(v.begin(), v.begin() + from, [](float f) { return f == -7.0f; }) &&
             std::all_of(v.begin() + to, v.end(), [](float f) { return f == -7.0f; });
    };
    EXPECT_TRUE(kept(oy, fy, fy + n) && kept(ocr, fcr, fcr + n) && kept(ocb, fcb, fcb + n));
  }
}

INSTANTIATE_TEST_SUITE_P(, StreamedChunks, testing::ValuesIn(pixkit::test::vector_sets()),
                         pixkit::test::set_name);

}  // namespace
