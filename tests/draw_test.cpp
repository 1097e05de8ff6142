// Raster drawing: draw_vect, draw_square and draw_diamond mark exactly their
// pixels, with the low byte of the colour, and touch nothing else.
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pixkit.h"
#include "support/raster.h"

namespace {

using pixkit::test::picture;
using pixkit::test::PixelSet;
using pixkit::test::Raster;

// Checks the three figure-drawing calls by comparing the set of changed pixels with a set worked
// out beforehand. Each case draws into a new raster through its row table, and expect_exactly then
// compares first the positions and then the byte at each of them. The expected sets come from
// row_run, col_run and join for straight pieces, from picture for outlines, and from literal
// coordinates for slanted vectors. Ordinary figures use Raster; figures that end at coordinate
// INT_MAX use FarCorner, which has to report ok() before its image is used.
constexpr int kInk = 0xC3;

// Both ends are included, so row_run(10, 20, 24) gives five pixels, and c0 > c1 gives an empty
// set. c1 has to stay below INT_MAX, because the loop counter goes one past it before the loop
// stops.
PixelSet row_run(int r, int c0, int c1) {  // (r, c0) .. (r, c1), c0 <= c1
  PixelSet s;
  for (int c = c0; c <= c1; ++c) s.insert({r, c});
  return s;
}

// The column counterpart of row_run, with the same inclusive ends and the same limit on the last
// value: col_run(7, 2, 4) gives (2, 7), (3, 7) and (4, 7).
PixelSet col_run(int c, int r0, int r1) {  // (r0, c) .. (r1, c), r0 <= r1
  PixelSet s;
  for (int r = r0; r <= r1; ++r) s.insert({r, c});
  return s;
}

// The first set is taken by value, so the copy is extended and returned while the caller's set
// stays as it was.
PixelSet join(PixelSet a, const PixelSet &b) {
  a.insert(b.begin(), b.end());
  return a;
}

// Every pixel of `expected` holds `value` and nothing else changed.
void expect_exactly(const Raster &raster, const PixelSet &expected, unsigned char value) {
  // The position check does not stop the function, so a wrong shape and a wrong colour can both
  // show up in one run.
  EXPECT_EQ(raster.changed(), expected);
  for (const auto &[r, c] : expected) {
    if (raster.at(r, c) == Raster::kBackground) continue;  // already reported
    EXPECT_EQ(raster.at(r, c), value) << "at (" << r << ", " << c << ")";
  }
}

// The longer of |dy| and |dx| gives the number of pixels, and the other coordinate advances by a
// fraction per pixel. A positive direction includes its start and stops before start plus delta; a
// negative one begins one step away from the start.
TEST(DrawVect, MarksExactlyThePixelsOfTheAnalyser) {
  struct Case {
    const char *name;
    int y, x, dy, dx;
    PixelSet expected;
  };
  // For the slope -0.5 case from (10, 5) with dy -2 and dx 4, the rows are 9.5, 9, 8.5 and 8,
  // truncated to 9, 9, 8, 8 over columns 5 to 8. With dy 2 and dx -4 the rows are 10, 10.5, 11 and
  // 11.5, and the columns run from 4 down to 1.
  const Case cases[] = {
      {"five columns right", 10, 20, 0, 5, row_run(10, 20, 24)},
      {"five columns left skip the start", 10, 20, 0, -5, row_run(10, 15, 19)},
      {"three rows down", 5, 7, 3, 0, col_run(7, 5, 7)},
      {"three rows up skip the start", 5, 7, -3, 0, col_run(7, 2, 4)},
      {"diagonal down right", 5, 7, 3, 3, {{5, 7}, {6, 8}, {7, 9}}},
      {"diagonal up right starts a row up", 5, 7, -3, 3, {{4, 7}, {3, 8}, {2, 9}}},
      {"diagonal down left", 5, 7, 3, -3, {{5, 6}, {6, 5}, {7, 4}}},
      {"diagonal up left", 5, 7, -3, -3, {{4, 6}, {3, 5}, {2, 4}}},
      {"slope -0.5 rightwards", 10, 5, -2, 4, {{9, 5}, {9, 6}, {8, 7}, {8, 8}}},
      {"slope 0.5 leftwards", 10, 5, 2, -4, {{10, 4}, {10, 3}, {11, 2}, {11, 1}}},
      {"slope -0.5 downwards", 5, 10, 4, -2, {{5, 9}, {6, 9}, {7, 8}, {8, 8}}},
      {"slope 0.5 upwards", 10, 5, -4, 2, {{9, 5}, {8, 5}, {7, 6}, {6, 6}}},
      // Columns 2 + k * 3/7 truncated; rounding would give 2 2 3 3 4 4 5.
      {"slope 3/7 truncates", 3, 2, 7, 3, {{3, 2}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 4}, {9, 4}}},
      // The accumulator falls from -0.1 to -0.9999999999999999: truncation
      // toward zero keeps row 0, rounding down would draw row -1.
      {"ten steps of -0.1 stay on row 0", 0, 0, -1, 10, row_run(0, 0, 9)},
      {"ten steps of -0.1 stay on column 0", 0, 0, 10, -1, col_run(0, 0, 9)},
      // Ten additions of 0.1 give 0.9999999999999999, so pixel 10 stays on
      // row 0; 10 * 0.1 recomputed would be 1.
      {"twenty pixels of slope 0.1 by columns", 0, 0, 2, 20,
       join(row_run(0, 0, 10), row_run(1, 11, 19))},
      {"twenty pixels of slope 0.1 by rows", 0, 0, 20, 2,
       join(col_run(0, 0, 10), col_run(1, 11, 19))},
      {"zero delta draws nothing", 5, 5, 0, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new raster for every case keeps the pixels of one vector out of the next comparison. The
    // cases reach row 19 and column 24, inside the 24 rows and 32 columns.
    const Raster raster(24, 32, 2);
    draw_vect(raster.img(), c.y, c.x, c.dy, c.dx, kInk);
    expect_exactly(raster, c.expected, kInk);
  }
}

// The size counts pixels along a side, so size 4 covers rows 2 to 5 and columns 5 to 8. Size 2 has
// no interior, size 1 is a single pixel, and zero or negative sizes draw nothing. INT_MIN is
// included because it cannot be negated in an int.
TEST(DrawSquare, MarksExactlyTheOutline) {
  struct Case {
    int size;
    PixelSet expected;
  };
  const Case cases[] = {
      {4, picture({"####", "#..#", "#..#", "####"}, 2, 5)},
      {3, picture({"###", "#.#", "###"}, 2, 5)},
      {2, picture({"##", "##"}, 2, 5)},
      {1, {{2, 5}}},
      {0, {}},
      {-1, {}},
      {-3, {}},
      {INT_MIN, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    const Raster raster(12, 12, 2);
    draw_square(raster.img(), 2, 5, c.size, kInk);
    expect_exactly(raster, c.expected, kInk);
  }
}

// The position is the top left corner of the bounding box, not the top tip. An odd size has
// one-pixel tips and an even size two-pixel tips: size 5 at column 5 has its tip at column 7, size
// 6 at columns 7 and 8. Unlike the square, size 1 draws nothing.
TEST(DrawDiamond, MarksExactlyTheOutline) {
  struct Case {
    int size;
    PixelSet expected;
  };
  const Case cases[] = {
      {6, picture({"..##..", ".#..#.", "#....#", "#....#", ".#..#.", "..##.."}, 2, 5)},
      {5, picture({"..#..", ".#.#.", "#...#", ".#.#.", "..#.."}, 2, 5)},
      {4, picture({".##.", "#..#", "#..#", ".##."}, 2, 5)},
      {3, picture({".#.", "#.#", ".#."}, 2, 5)},
      {2, picture({"##", "##"}, 2, 5)},
      {1, {}},
      {0, {}},
      {-1, {}},
      {-2, {}},
      {-5, {}},
      {INT_MIN, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    const Raster raster(12, 12, 2);
    draw_diamond(raster.img(), 2, 5, c.size, kInk);
    expect_exactly(raster, c.expected, kInk);
  }
}

// The colour is an int, but a pixel keeps it modulo 256: -0x100 + 0x11 is -239, and adding 256
// gives 0x11.
TEST(Drawing, WritesTheLowByteOfTheColour) {
  struct Case {
    int color;
    unsigned char written;
  };
  // An expected byte equal to Raster::kBackground would make expect_exactly skip its value check,
  // so new cases need a different low byte.
  const Case cases[] = {
      {0x100 + 0x3C, 0x3C}, {0x12345678, 0x78},    {INT_MAX, 0xFF}, {-1, 0xFF},
      {-2, 0xFE},           {-0x100 + 0x11, 0x11}, {INT_MIN, 0x00},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("colour " + std::to_string(c.color));
    // Each figure gets its own raster, since all three start at (1, 1) and would overlap in a
    // shared one.
    const Raster vect(6, 6), square(6, 6), diamond(6, 6);
    draw_vect(vect.img(), 1, 1, 0, 3, c.color);
    draw_square(square.img(), 1, 1, 3, c.color);
    draw_diamond(diamond.img(), 1, 1, 3, c.color);
    expect_exactly(vect, row_run(1, 1, 3), c.written);
    expect_exactly(square, picture({"###", "#.#", "###"}, 1, 1), c.written);
    expect_exactly(diamond, picture({".#.", "#.#", ".#."}, 1, 1), c.written);
  }
}

// Figures that fill a raster without a margin reach the first and last
// byte of rows and the first and last row; a vector in a negative direction
// starts one past the raster, and neither that row nor that column is
// touched. Under ASan every access beyond the rows or the table is caught.
TEST(Drawing, FiguresFillingTheRasterStayInsideIt) {
  struct Case {
    const char *name;
    int height, width;
    // Lambdas without captures convert to this plain function pointer, which also fixes the type
    // of their auto parameter. They can name kInk because it is a namespace-scope constant.
    void (*draw)(unsigned char *const *);
    PixelSet expected;
  };
  const Case cases[] = {
      {"vector across a row", 1, 6, [](auto img) { draw_vect(img, 0, 0, 0, 6, kInk); },
       row_run(0, 0, 5)},
      {"vector back across a row from column 6", 1, 6,
       [](auto img) { draw_vect(img, 0, 6, 0, -6, kInk); }, row_run(0, 0, 5)},
      {"vector down a column", 6, 1, [](auto img) { draw_vect(img, 0, 0, 6, 0, kInk); },
       col_run(0, 0, 5)},
      {"vector up a column from row 6", 6, 1, [](auto img) { draw_vect(img, 6, 0, -6, 0, kInk); },
       col_run(0, 0, 5)},
      {"diagonal up right from row 3",
       3,
       3,
       [](auto img) { draw_vect(img, 3, 0, -3, 3, kInk); },
       {{2, 0}, {1, 1}, {0, 2}}},
      {"diagonal up left from (3, 3)",
       3,
       3,
       [](auto img) { draw_vect(img, 3, 3, -3, -3, kInk); },
       {{2, 2}, {1, 1}, {0, 0}}},
      {"square of size 3", 3, 3, [](auto img) { draw_square(img, 0, 0, 3, kInk); },
       picture({"###", "#.#", "###"})},
      {"diamond of size 5", 5, 5, [](auto img) { draw_diamond(img, 0, 0, 5, kInk); },
       picture({"..#..", ".#.#.", "#...#", ".#.#.", "..#.."})},
      {"diamond of size 4", 4, 4, [](auto img) { draw_diamond(img, 0, 0, 4, kInk); },
       picture({".##.", "#..#", "#..#", ".##."})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The raster is exactly as large as the figure, so a pixel too far in any direction leaves it.
    const Raster raster(c.height, c.width);
    c.draw(raster.img());
    expect_exactly(raster, c.expected, kInk);
  }
}

// Row and column INT_MAX are valid coordinates: a figure ending there must
// be drawn without any coordinate sum overflowing (UBSan reports one). The
// row table and the rows are reserved address space of which only the last
// pages are ever touched.
class FarCorner {
 public:
  static constexpr int kSpan = 8;                     // real rows and columns
  // Evaluated from the left, so no step exceeds INT_MAX: 2147483647 - 8 + 1 is 2147483640, and the
  // eight indices end at INT_MAX.
  static constexpr int kFirst = INT_MAX - kSpan + 1;  // first of them

  FarCorner() {
    const std::size_t rows = std::size_t{1} << 31;  // rows 0 .. INT_MAX
    table_bytes_ = rows * sizeof(unsigned char *);
    row_bytes_ = std::size_t{1} << 31;  // columns 0 .. INT_MAX
    table_ = static_cast<unsigned char **>(reserve(table_bytes_));
    if (table_ == nullptr || !commit(table_ + kFirst, kSpan * sizeof *table_)) return;
    for (int r = 0; r < kSpan; ++r) {
      rows_[r] = static_cast<unsigned char *>(reserve(row_bytes_));
      if (rows_[r] == nullptr || !commit(rows_[r] + kFirst, kSpan)) return;
      table_[kFirst + r] = rows_[r];
      for (int i = 0; i < kSpan; ++i) rows_[r][kFirst + i] = Raster::kBackground;
    }
    ok_ = true;
  }
  ~FarCorner() {
    for (unsigned char *row : rows_)
      if (row != nullptr) release(row, row_bytes_);
    if (table_ != nullptr) release(table_, table_bytes_);
  }
  FarCorner(const FarCorner &) = delete;
  FarCorner &operator=(const FarCorner &) = delete;

  bool ok() const { return ok_; }
  unsigned char *const *img() const { return table_; }

  // Looks only at the last eight rows and columns and returns absolute coordinates, so index (7,
  // 7) becomes (INT_MAX, INT_MAX). It reads through rows_ without checking, so ok() must be true.
  PixelSet changed() const {
    PixelSet out;
    for (int r = 0; r < kSpan; ++r)
      for (int i = 0; i < kSpan; ++i)
        if (rows_[r][kFirst + i] != Raster::kBackground) out.insert({kFirst + r, kFirst + i});
    return out;
  }

 private:
#if defined(_WIN32)
  // Windows reserves address space and commits pages in separate steps:
  // only the pages written are committed.
  static void *reserve(std::size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
  }
  static bool commit(void *p, std::size_t bytes) {
    return VirtualAlloc(p, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
  }
  static void release(void *p, std::size_t) { VirtualFree(p, 0, MEM_RELEASE); }
#else
  // Pages come into being where they are first written.
  static void *reserve(std::size_t bytes) {
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
  }
  static bool commit(void *, std::size_t) { return true; }
  static void release(void *p, std::size_t bytes) { munmap(p, bytes); }
#endif

  std::size_t table_bytes_ = 0, row_bytes_ = 0;
  unsigned char **table_ = nullptr;
  unsigned char *rows_[kSpan] = {};
  bool ok_ = false;
};

TEST(Drawing, ReachesRowAndColumnIntMax) {
  // With 32-bit pointers, a table of 2^31 entries is larger than the whole address space.
  if (sizeof(void *) < 8) GTEST_SKIP() << "needs a 64-bit address space";
  constexpr int M = INT_MAX;
  struct Case {
    const char *name;
    void (*draw)(unsigned char *const *);
    PixelSet expected;
  };
  // The steep vector moves a quarter column per row, so M - 1 plus 0, 0.25, 0.5 and 0.75 truncates
  // to M - 1 in all four rows. A float just below 2^31 has steps of 128 and could not hold such a
  // sum.
  const Case cases[] = {
      {"diagonal into the corner",
       [](auto img) { draw_vect(img, M - 3, M - 3, 4, 4, kInk); },
       {{M - 3, M - 3}, {M - 2, M - 2}, {M - 1, M - 1}, {M, M}}},
      {"steep vector down the last column",
       [](auto img) { draw_vect(img, M - 3, M - 1, 4, 1, kInk); },
       {{M - 3, M - 1}, {M - 2, M - 1}, {M - 1, M - 1}, {M, M - 1}}},
      {"vector back from the corner", [](auto img) { draw_vect(img, M, M, 0, -3, kInk); },
       row_run(M, M - 3, M - 1)},
      {"square in the corner", [](auto img) { draw_square(img, M - 2, M - 2, 3, kInk); },
       picture({"###", "#.#", "###"}, M - 2, M - 2)},
      {"odd diamond in the corner", [](auto img) { draw_diamond(img, M - 4, M - 4, 5, kInk); },
       picture({"..#..", ".#.#.", "#...#", ".#.#.", "..#.."}, M - 4, M - 4)},
      {"even diamond in the corner", [](auto img) { draw_diamond(img, M - 3, M - 3, 4, kInk); },
       picture({".##.", "#..#", "#..#", ".##."}, M - 3, M - 3)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Built inside the loop, so one reservation is released before the next case makes its own.
    const FarCorner raster;
    if (!raster.ok()) GTEST_SKIP() << "cannot reserve the address space";
    c.draw(raster.img());
    // expect_exactly accepts only a Raster, so here the positions are compared directly.
    EXPECT_EQ(raster.changed(), c.expected);
  }
}

}  // namespace
