// The header's inline helpers for the packed 4:2:0 buffer: its size and
// where its colour planes start, at the extremes of int, and a buffer sized
// by them that ends where the conversion stops writing.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pixkit.h"
#include "support/guarded.h"
#include "support/images.h"

namespace {

// What a size_t holds of an exact value: the value, or SIZE_MAX when it
// does not fit (a 32-bit build).
std::size_t in_size_t(unsigned long long v) {
  return v > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(v);
}

TEST(Yuv420Size, FloatsAndPlaneOffsetsForEveryKindOfSize) {
  struct Case {
    int height, width;
    unsigned long long floats, cr, cb;  // N + 2(N/4), N, N + N/4, worked out apart
  };
  constexpr int M = INT_MAX;
  for (const Case &c :
       {Case{2, 2, 6, 4, 5}, Case{480, 640, 460800, 307200, 384000},
        Case{4, 5, 30, 20, 25},  // odd width: whole blocks would count 28 floats
        Case{5, 4, 30, 20, 25},  // odd height
        Case{3, 3, 13, 9, 11}, Case{1, 1, 1, 1, 1},  // no block: the sizes still follow N
        Case{1, 7, 9, 7, 8}, Case{0, 5, 0, 0, 0}, Case{5, 0, 0, 0, 0},
        Case{-1, 5, 0, 0, 0},  // negative dimensions convert nothing
        Case{5, INT_MIN, 0, 0, 0}, Case{INT_MIN, INT_MIN, 0, 0, 0},
        Case{M, 1, 3221225469ull, 2147483647ull, 2684354558ull},
        Case{1, M, 3221225469ull, 2147483647ull, 2684354558ull},
        Case{M, 2, 6442450940ull, 4294967294ull, 5368709117ull},
        Case{65536, 65536, 6442450944ull, 4294967296ull, 5368709120ull},
        Case{M, M - 1, 6917529017977405442ull, 4611686011984936962ull, 5764607514981171202ull},
        Case{M, M, 6917529021198630913ull, 4611686014132420609ull, 5764607517665525761ull}}) {
    SCOPED_TRACE(std::to_string(c.height) + "x" + std::to_string(c.width));
    EXPECT_EQ(pixkit_yuv420_floats(c.height, c.width), in_size_t(c.floats));
    EXPECT_EQ(pixkit_yuv420_cr_offset(c.height, c.width), in_size_t(c.cr));
    EXPECT_EQ(pixkit_yuv420_cb_offset(c.height, c.width), in_size_t(c.cb));
  }
}

// rgb2yuv into a buffer of exactly pixkit_yuv420_floats floats that ends
// against a guard page: the last Cb float is the last one written, and Cr
// and Cb of block (0, 0) stand at the offsets, as the colour differences of
// pixel (0, 0). Counting whole blocks instead is too short wherever N / 4
// exceeds the number of blocks.
TEST(Yuv420Size, BufferOfThatSizeHoldsEveryPlane) {
  struct Case {
    int h, w;
    bool blocks_too_short;  // N + 2 (h/2)(w/2) floats would end inside the Cb plane
  };
  for (const Case &c : {Case{2, 2, false}, Case{4, 5, true}, Case{5, 4, true}, Case{7, 9, true},
                        Case{6, 11, true}, Case{2, 3, false}, Case{5, 2, false}}) {
    const int h = c.h, w = c.w;
    SCOPED_TRACE(std::to_string(h) + "x" + std::to_string(w));
    const std::size_t floats = pixkit_yuv420_floats(h, w);
    const std::size_t n = static_cast<std::size_t>(h) * w;
    const std::size_t blocks = static_cast<std::size_t>(h / 2) * (w / 2);
    const std::size_t cr = pixkit_yuv420_cr_offset(h, w), cb = pixkit_yuv420_cb_offset(h, w);
    EXPECT_EQ(cb + blocks > n + 2 * blocks, c.blocks_too_short);
    const auto rgb = pixkit::test::random_bytes(3 * n, 500u + h * 17 + w);
    pixkit::test::GuardedBuffer buf(floats * sizeof(float));
    float *yuv = buf.as<float>();
    std::memset(yuv, 0xFF, floats * sizeof(float));  // NaN everywhere
    ASSERT_EQ(rgb2yuv(rgb.data(), h, w, yuv), 0);

    float y, d_r, d_b;
    rgb2ycrcb(rgb.data(), 1, &y, &d_r, &d_b);
    EXPECT_EQ(yuv[cr], d_r);
    EXPECT_EQ(yuv[cb], d_b);
    // The last block's Cb, at the end of the Cb plane.
    const std::size_t last = cb + blocks - 1;
    const unsigned char *px =
        &rgb[3 * ((h / 2 * 2 - 2) * static_cast<std::size_t>(w) + (w / 2 * 2 - 2))];
    rgb2ycrcb(px, 1, &y, &d_r, &d_b);
    EXPECT_EQ(yuv[last], d_b);
    // The floats after it are the odd width's leftovers, never written.
    for (std::size_t i = last + 1; i < floats; ++i) EXPECT_TRUE(yuv[i] != yuv[i]) << i;
  }
}

}  // namespace
