// Where a 4:2:0 row streams (stream420, rgb_stream.h), against a search of
// every head: for every offset of Y, Cr and Cb within a cache line and row
// lengths about each threshold, the luma streams where its row is long
// enough and some head of fewer than 16 pairs brings Y to a line boundary;
// the colour rows where theirs is and some head brings Cr and Cb to a
// boundary of their stores, and, beside a streamed luma, the same head
// serves both; and the head is the shortest that does.
#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

#include "rgb_stream.h"

namespace {

using pixkit::detail::kCacheLine;
using pixkit::detail::kStreamLumaRowPixels;
using pixkit::detail::kStreamRowPixels;
using pixkit::detail::Stream420;

template <std::size_t kChromaStore>
void check_every_offset(std::size_t luma_from, std::size_t chroma_from) {
  alignas(kCacheLine) static unsigned char buffer[3 * 2 * kCacheLine];
  // Whether h elements of `unit` bytes take address a to a multiple of step.
  const auto at = [](std::uintptr_t a, std::size_t step, std::size_t h, std::size_t unit) {
    return (a + unit * h) % step == 0;
  };
  for (const std::size_t pairs : {luma_from / 2 - 1, luma_from / 2, chroma_from / 2 - 1,
                                  chroma_from / 2, std::size_t{3000}}) {
    const bool want_luma = 2 * pairs >= luma_from, want_chroma = 2 * pairs >= chroma_from;
    for (std::size_t oy = 0; oy < kCacheLine; ++oy)
      for (std::size_t ocr = 0; ocr < kCacheLine; ocr += 2)
        for (std::size_t ocb = 0; ocb < kCacheLine; ocb += 2) {
          const auto *y = reinterpret_cast<const float *>(buffer + oy);
          const auto *cr = reinterpret_cast<const float *>(buffer + 2 * kCacheLine + ocr);
          const auto *cb = reinterpret_cast<const float *>(buffer + 4 * kCacheLine + ocb);
          const auto ya = reinterpret_cast<std::uintptr_t>(y),
                     cra = reinterpret_cast<std::uintptr_t>(cr),
                     cba = reinterpret_cast<std::uintptr_t>(cb);
          // The shortest heads, below 16 pairs, for the luma, the colour
          // rows and both (16 = none).
          std::size_t luma = 16, chroma = 16, both = 16;
          for (std::size_t h = 16; h-- > 0;) {
            const bool l = at(ya, kCacheLine, h, 8),
                       c = at(cra, kChromaStore, h, 4) && at(cba, kChromaStore, h, 4);
            if (l) luma = h;
            if (c) chroma = h;
            if (l && c) both = h;
          }
          Stream420 want{0, false, false};
          if (want_luma && luma < 16) {
            const bool with_chroma = want_chroma && both < 16;
            want = {with_chroma ? both : luma, true, with_chroma};
          } else if (want_chroma && chroma < 16) {
            want = {chroma, false, true};
          }
          const Stream420 got =
              pixkit::detail::stream420<kChromaStore>(pairs, y, cr, cb, luma_from, chroma_from);
          ASSERT_TRUE(got.head == want.head && got.luma == want.luma && got.chroma == want.chroma)
              << kChromaStore << "-byte colour stores, " << pairs << " pairs, offsets " << oy
              << ", " << ocr << ", " << ocb << ": head " << got.head << " luma " << got.luma
              << " chroma " << got.chroma << ", wanted " << want.head << " " << want.luma << " "
              << want.chroma;
        }
  }
}

// The top rows of the AVX2 (16-byte colour stores) and AVX-512 (32-byte)
// sets, and the block rows of their row-pair steps (whole lines, each set's
// thresholds; a colour threshold past every row for AVX2).
TEST(Stream420, HeadIsTheShortestThatAlignsEveryStreamedOutput) {
  check_every_offset<16>(kStreamRowPixels, kStreamRowPixels);
  check_every_offset<32>(kStreamRowPixels, kStreamRowPixels);
  check_every_offset<kCacheLine>(kStreamLumaRowPixels, kStreamRowPixels);
  check_every_offset<kCacheLine>(kStreamRowPixels, ~std::size_t{0});
}

}  // namespace
