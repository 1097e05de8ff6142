// 4:2:0 by block-row ranges (rgb2yuv_rows, yuv2rgb_rows), for every kernel
// set: any partition of the block rows, in any order or from many threads,
// gives the whole-image result, and a range writes nothing outside itself.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pixkit.h"
#include "rgb_conversions.h"
#include "rgb_kernel_sets.h"
#include "rgb_kernels.h"
#include "support/images.h"
#include "support/kernel_sets.h"

namespace {

using pixkit::detail::KernelTable;

constexpr std::uint32_t kFloatSentinel = 0x7FC0BEEFu;  // a NaN no conversion produces
constexpr unsigned char kByteSentinel = 0xC3;
constexpr std::size_t kGuard = 64;  // elements past the end of every output

struct Range {
  int first, count;
};

// One image with both conversions' inputs: random RGB bytes and random
// floats over and beyond the byte range for the whole 4:2:0 buffer.
struct Image {
  Image(int h, int w)
      : h(h),
        w(w),
        n(static_cast<std::size_t>(h) * w),
        floats(pixkit_yuv420_floats(h, w)),
        rgb(pixkit::test::random_bytes(3 * n, 7u * h + w)),
        yuv(floats) {
    std::mt19937 gen(11u * h + w);
    std::uniform_real_distribution<float> value(-300.0f, 600.0f);
    for (float &f : yuv) f = value(gen);
  }
  int h, w;
  std::size_t n, floats;
  std::vector<unsigned char> rgb;
  std::vector<float> yuv;
};

std::vector<std::uint32_t> fresh_yuv(const Image &im) {
  return std::vector<std::uint32_t>(im.floats + kGuard, kFloatSentinel);
}
std::vector<unsigned char> fresh_rgb(const Image &im) {
  return std::vector<unsigned char>(3 * im.n + kGuard, kByteSentinel);
}
float *as_floats(std::vector<std::uint32_t> &v) { return reinterpret_cast<float *>(v.data()); }

// Both directions over `ranges`, in their order, into sentinel-filled
// outputs.
struct Outputs {
  std::vector<std::uint32_t> yuv;
  std::vector<unsigned char> rgb;
};
Outputs convert_ranges(const KernelTable &k, const Image &im, const std::vector<Range> &ranges) {
  Outputs o{fresh_yuv(im), fresh_rgb(im)};
  for (const Range &r : ranges) {
    EXPECT_EQ(pixkit::detail::rgb2yuv_rows_with(k, im.rgb.data(), im.h, im.w, as_floats(o.yuv),
                                                r.first, r.count),
              0);
    EXPECT_EQ(pixkit::detail::yuv2rgb_rows_with(k, im.yuv.data(), im.h, im.w, o.rgb.data(), r.first,
                                                r.count),
              0);
  }
  return o;
}

Outputs convert_whole(const KernelTable &k, const Image &im) {
  Outputs o{fresh_yuv(im), fresh_rgb(im)};
  pixkit::detail::rgb2yuv_with(k, im.rgb.data(), im.h, im.w, as_floats(o.yuv));
  pixkit::detail::yuv2rgb_with(k, im.yuv.data(), im.h, im.w, o.rgb.data());
  return o;
}

// The whole-image outputs with everything outside block rows lo .. hi - 1
// put back to the sentinel: Y and RGB rows 2i and 2i + 1 up to column
// 2k - 1, chroma rows i up to column k - 1.
Outputs only_block_rows(const Outputs &whole, const Image &im, int lo, int hi) {
  Outputs o{fresh_yuv(im), fresh_rgb(im)};
  const std::size_t k = static_cast<std::size_t>(im.w / 2), q = im.n / 4;
  for (int i = lo; i < hi; ++i) {
    for (std::size_t r = 2 * static_cast<std::size_t>(i); r < 2 * static_cast<std::size_t>(i) + 2;
         ++r) {
      const std::size_t row = r * im.w;
      std::copy_n(&whole.yuv[row], 2 * k, &o.yuv[row]);
      std::copy_n(&whole.rgb[3 * row], 6 * k, &o.rgb[3 * row]);
    }
    for (std::size_t plane : {im.n, im.n + q}) {
      const std::size_t row = plane + k * i;
      std::copy_n(&whole.yuv[row], k, &o.yuv[row]);
    }
  }
  return o;
}

void expect_same(const Outputs &got, const Outputs &want) {
  EXPECT_TRUE(got.yuv == want.yuv) << "rgb2yuv_rows";
  EXPECT_TRUE(got.rgb == want.rgb) << "yuv2rgb_rows";
}

// Every compiled set, the scalar one included.
class Rows420 : public pixkit::test::EverySet {};

// Partitions of block rows 0 .. m - 1, each as the list of calls made.
struct Partition {
  const char *name;
  std::vector<Range> (*ranges)(int m);
};

std::vector<Range> one_call(int m) { return {{0, m}}; }

std::vector<Range> rows_last_first(int m) {
  std::vector<Range> v;
  for (int i = m - 1; i >= 0; --i) v.push_back({i, 1});
  return v;
}

// Random cuts, the pieces in random order; the first and last pieces
// reach far past the ends.
std::vector<Range> shuffled_pieces(int m) {
  std::mt19937 gen(static_cast<std::uint32_t>(m));
  std::vector<int> cuts{0, m};
  for (int c = 0; c < 5; ++c) cuts.push_back(static_cast<int>(gen() % (m + 1)));
  std::sort(cuts.begin(), cuts.end());
  std::vector<Range> v;
  for (std::size_t c = 0; c + 1 < cuts.size(); ++c) v.push_back({cuts[c], cuts[c + 1] - cuts[c]});
  v.front() = {-1000, v.front().count + 1000};
  v.back().count = INT_MAX - v.back().first;
  std::shuffle(v.begin(), v.end(), gen);
  return v;
}

const Partition kPartitions[] = {{"one call", one_call},
                                 {"rows last first", rows_last_first},
                                 {"shuffled pieces", shuffled_pieces}};

// Odd heights and widths, single block rows and columns, and rows long
// enough for the kernels' streaming stores (of the colour rows alone, and
// from 2560 pixels of the luma too): widths whose two luma rows of a block
// row lie at different offsets in a cache line, and (multiples of 16) at
// the same one, which the forward kernels stream together.
const int kSizes[][2] = {{2, 2},    {3, 5},     {7, 3},    {2, 9},    {12, 6},
                         {9, 2051}, {16, 1030}, {6, 1040}, {5, 2576}, {4, 2570}};

// Each set gives the scalar set's bits for the whole image.
TEST_P(Rows420, WholeImageMatchesTheScalarSet) {
  for (const auto &s : kSizes) {
    const Image im(s[0], s[1]);
    SCOPED_TRACE(std::to_string(im.h) + "x" + std::to_string(im.w));
    expect_same(convert_whole(k(), im), convert_whole(pixkit::detail::kScalarKernels, im));
  }
}

TEST_P(Rows420, PartitionsInAnyOrderGiveTheWholeImage) {
  for (const auto &s : kSizes) {
    const Image im(s[0], s[1]);
    const Outputs whole = convert_whole(k(), im);
    for (const Partition &p : kPartitions) {
      SCOPED_TRACE(std::to_string(im.h) + "x" + std::to_string(im.w) + ", " + p.name);
      expect_same(convert_ranges(k(), im, p.ranges(im.h / 2)), whole);
    }
  }
}

// A 7 x 5 image: block rows 0 .. 2, the last row and column in none.
TEST_P(Rows420, ClipsTheRangeAndWritesNothingOutsideIt) {
  struct Case {
    const char *name;
    int first, count;
    int lo, hi;  // the block rows converted
  };
  const Case cases[] = {
      {"all", 0, 3, 0, 3},
      {"middle", 1, 1, 1, 2},
      {"from before the start", -2, 3, 0, 1},
      {"past the end", 2, 5, 2, 3},
      {"past both ends", -1, 10, 0, 3},
      {"starts at the end", 3, 1, 0, 0},
      {"ends at the start", -4, 4, 0, 0},
      {"count 0", 1, 0, 0, 0},
      {"negative count", 2, -1, 0, 0},
      {"count INT_MAX", 1, INT_MAX, 1, 3},
      {"from -1, count INT_MAX", -1, INT_MAX, 0, 3},
      {"first INT_MAX", INT_MAX, INT_MAX, 0, 0},
      {"first INT_MAX, count 1", INT_MAX, 1, 0, 0},
      {"first INT_MIN, count INT_MAX", INT_MIN, INT_MAX, 0, 0},
      {"first INT_MIN, count INT_MIN", INT_MIN, INT_MIN, 0, 0},
      {"first INT_MAX, count INT_MIN", INT_MAX, INT_MIN, 0, 0},
      {"count INT_MIN", 0, INT_MIN, 0, 0},
  };
  const Image im(7, 5);
  const Outputs whole = convert_whole(k(), im);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    expect_same(convert_ranges(k(), im, {{c.first, c.count}}),
                only_block_rows(whole, im, c.lo, c.hi));
  }
}

// Images without a whole block, or with a negative dimension: nothing is
// read (the inputs are null) or written, and no size is computed that
// could overflow.
TEST_P(Rows420, ImagesWithoutABlockConvertNothing) {
  const int sizes[][2] = {{-4, 4},      {4, -4},      {1, 8},
                          {8, 1},       {0, 0},       {INT_MIN, INT_MIN},
                          {INT_MAX, 1}, {1, INT_MAX}, {-2, INT_MAX}};
  for (const auto &s : sizes) {
    SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
    for (const Range &r : {Range{0, INT_MAX}, Range{INT_MIN, INT_MAX}, Range{-1, 2}}) {
      std::uint32_t f = kFloatSentinel;
      unsigned char b = kByteSentinel;
      EXPECT_EQ(pixkit::detail::rgb2yuv_rows_with(k(), nullptr, s[0], s[1],
                                                  reinterpret_cast<float *>(&f), r.first, r.count),
                0);
      EXPECT_EQ(pixkit::detail::yuv2rgb_rows_with(k(), nullptr, s[0], s[1], &b, r.first, r.count),
                0);
      EXPECT_EQ(f, kFloatSentinel);
      EXPECT_EQ(b, kByteSentinel);
    }
  }
}

// Eight threads released together on one image, block rows dealt round
// robin (one call per row, neighbours always on other threads) or in eight
// bands. Rows of 2051 pixels use the streaming stores and share cache lines
// with the next thread's rows.
TEST_P(Rows420, EightThreadsAtOnceGiveOneCallsResult) {
  constexpr int kThreads = 8;
  const Image im(2 * 77 + 1, 2051);
  const int m = im.h / 2;
  const Outputs whole = convert_whole(k(), im);
  for (const bool bands : {false, true}) {
    SCOPED_TRACE(bands ? "bands" : "round robin");
    Outputs got{fresh_yuv(im), fresh_rgb(im)};
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        std::vector<Range> mine;
        if (bands)
          mine.push_back({m * t / kThreads, m * (t + 1) / kThreads - m * t / kThreads});
        else
          for (int i = t; i < m; i += kThreads) mine.push_back({i, 1});
        start.arrive_and_wait();
        for (const Range &r : mine) {
          pixkit::detail::rgb2yuv_rows_with(k(), im.rgb.data(), im.h, im.w, as_floats(got.yuv),
                                            r.first, r.count);
          pixkit::detail::yuv2rgb_rows_with(k(), im.yuv.data(), im.h, im.w, got.rgb.data(), r.first,
                                            r.count);
        }
      });
    for (std::thread &t : threads) t.join();
    expect_same(got, whole);
  }
}

INSTANTIATE_TEST_SUITE_P(, Rows420, testing::ValuesIn(pixkit::test::every_set()),
                         pixkit::test::set_name);

// The public functions: bound like the whole-image ones, and a partition
// of their calls gives the whole-image call's bits.
TEST(Rows420Public, BandsGiveTheWholeImageFunctionsResult) {
  const Image im(11, 37);
  Outputs whole{fresh_yuv(im), fresh_rgb(im)};
  rgb2yuv(im.rgb.data(), im.h, im.w, as_floats(whole.yuv));
  yuv2rgb(im.yuv.data(), im.h, im.w, whole.rgb.data());
  Outputs got{fresh_yuv(im), fresh_rgb(im)};
  for (const Range &r : {Range{3, 2}, Range{INT_MIN, 1}, Range{0, 3}, Range{5, INT_MAX}}) {
    EXPECT_EQ(rgb2yuv_rows(im.rgb.data(), im.h, im.w, as_floats(got.yuv), r.first, r.count), 0);
    EXPECT_EQ(yuv2rgb_rows(im.yuv.data(), im.h, im.w, got.rgb.data(), r.first, r.count), 0);
  }
  expect_same(got, whole);
}

}  // namespace
