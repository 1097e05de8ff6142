// Raster drawing into a byte row table: vectors by a digital differential
// analyser, and square and diamond outlines. Nothing is clipped; the caller
// keeps every figure inside the raster.
//
// Coordinates are formed so that no intermediate sum exceeds the coordinate
// it produces: a figure that reaches row or column INT_MAX is in contract
// and must not overflow on the way there.
//
// Only the vector uses floating point. Its pixels are defined by double
// additions rounded to nearest, so a vector whose steps round runs under the
// guard of fp_guard.h: the caller's rounding mode, trap masks and
// flush-to-zero change nothing, and its flags come back as they were. The
// outlines are integer arithmetic only.
#include <cfloat>
#include <climits>

#include "draw_bounds.h"
#include "draw_vect.h"
#include "fp_guard.h"
#include "pixkit.h"

// The vector's pixels depend on every addition to the accumulator being
// rounded to double. Extended-precision evaluation (x87) would move pixels.
static_assert(FLT_EVAL_METHOD == 0,
              "double arithmetic must be evaluated in double (on i386: -msse2 -mfpmath=sse)");

namespace pixkit::detail {
namespace {

// |v| without the overflow of abs(INT_MIN).
unsigned magnitude(int v) {
  return v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
}

// True when no operation of the vector rounds or raises a flag, so that it
// gives the same pixels whatever the floating-point state and needs no
// guard: the slope minor / n is 0 or +-1, exactly. Every accumulator value
// is then an integer below 2^32 in magnitude (a coordinate plus at most the
// delta), so each sum is exact, and so is its conversion to int, which for
// a value with a fraction would raise inexact.
bool exact_steps(int dy, int dx) {
  const unsigned a = magnitude(dy), b = magnitude(dx);
  return a == 0 || b == 0 || a == b;
}

// The axes of a vector (dy, dx) from (y, x), not both 0: n pixels along the
// dominant axis, from start forward for a positive delta, or backward from
// start - 1 (which skips the start and ends on start + major). A delta of
// INT_MIN cannot lie inside any raster (it would end at a negative
// coordinate); its count wraps to a negative n, which draws nothing.
struct VectAxes {
  bool along_columns;  // ties go to the column axis: a diagonal steps one column per pixel
  int major, minor, start, other, n;
  VectAxes(int y, int x, int dy, int dx)
      : along_columns(magnitude(dx) >= magnitude(dy)),
        major(along_columns ? dx : dy),
        minor(along_columns ? dy : dx),
        start(along_columns ? x : y),
        other(along_columns ? y : x),
        n(static_cast<int>(magnitude(major))) {}
};

// The coordinate across the dominant axis: a double accumulator truncated
// toward zero, advanced by repeated addition, not other + k * slope (the
// rounding of each sum is part of which pixels are drawn). A falling
// vector starts one step along, as if drawn from its far end. Runs under
// round-to-nearest.
struct VectAcross {
  double slope, acc;
  explicit VectAcross(const VectAxes &a)
      : slope(static_cast<double>(a.minor) / static_cast<double>(a.n)),
        acc(static_cast<double>(a.other)) {
    if (slope < 0) acc += slope;
  }
  template <class T>
  T at() const {
    return static_cast<T>(acc);  // truncation toward zero
  }
  void step() { acc += slope; }
};

bool fits_int(long long v) { return v >= INT_MIN && v <= INT_MAX; }

// The first and last coordinates across the dominant axis of the vector's
// n >= 1 pixels; out of line, run under the guard as trace_vect is.
[[gnu::noinline]] void across_ends(const VectAxes &a, long long *first, long long *last) {
  VectAcross q(a);
  *first = q.at<long long>();
  for (int k = 1; k < a.n; ++k) q.step();
  *last = q.at<long long>();
}

// The box of a square or diamond's pixels: the whole size x size box at
// (y, x), which both outlines touch on every side.
bool box_inside(long long y, long long x, long long size, long long rows, long long cols,
                FigureBox *box) {
  if (!fits_int(y) || !fits_int(x) || !fits_int(size) || y < 0 || x < 0 || size > rows - y ||
      size > cols - x)
    return false;
  *box = {y, x, y + size - 1, x + size - 1};
  return true;
}

// Whether the outlines draw anything: a square of size >= 1, a diamond
// whose half size (from a corner of the box to the vertex on its edge) is
// at least 1.
bool square_draws(long long size) { return size > 0; }
template <class T>
T diamond_half(T size) {
  return size >> 1;
}
bool diamond_draws(long long size) { return diamond_half(size) > 0; }

}  // namespace

// Out of line, so that none of its arithmetic runs before the guard in
// draw_vect has set the environment.
[[gnu::noinline]] void trace_vect(unsigned char *const *img, int y, int x, int dy, int dx,
                                  unsigned char value) {
  const VectAxes a(y, x, dy, dx);
  VectAcross q(a);
  const bool along_columns = a.along_columns;
  const int major = a.major, start = a.start, n = a.n;
  for (int k = 0; k < n; ++k) {
    const int p = major > 0 ? start + k : start - 1 - k;
    const int c = q.at<int>();
    if (along_columns)
      img[c][p] = value;
    else
      img[p][c] = value;
    q.step();
  }
}

bool vect_inside(long long y, long long x, long long dy, long long dx, long long rows,
                 long long cols, FigureBox *box) {
  *box = {0, 0, -1, -1};
  if (dy == 0 && dx == 0) return true;
  if (!fits_int(y) || !fits_int(x) || !fits_int(dy) || !fits_int(dx)) return false;
  const VectAxes a(static_cast<int>(y), static_cast<int>(x), static_cast<int>(dy),
                   static_cast<int>(dx));
  const long long n = magnitude(a.major);  // a.n wraps for INT_MIN
  const long long lo = a.major > 0 ? a.start : a.start - n;
  const long long hi = a.major > 0 ? a.start + n - 1 : a.start - 1;
  if (lo < 0 || hi >= (a.along_columns ? cols : rows)) return false;
  // The accumulator only moves one way, so its first and last pixels bound
  // it; n now fits the raster, which bounds the walk to the last one.
  long long first, last;
  if (exact_steps(static_cast<int>(dy), static_cast<int>(dx))) {
    across_ends(a, &first, &last);
  } else {
    FpGuard guard;
    across_ends(a, &first, &last);
  }
  const long long q_lo = first < last ? first : last, q_hi = first < last ? last : first;
  if (q_lo < 0 || q_hi >= (a.along_columns ? rows : cols)) return false;
  *box = a.along_columns ? FigureBox{q_lo, lo, q_hi, hi} : FigureBox{lo, q_lo, hi, q_hi};
  return true;
}

bool square_inside(long long y, long long x, long long size, long long rows, long long cols,
                   FigureBox *box) {
  *box = {0, 0, -1, -1};
  return !square_draws(size) || box_inside(y, x, size, rows, cols, box);
}

bool diamond_inside(long long y, long long x, long long size, long long rows, long long cols,
                    FigureBox *box) {
  *box = {0, 0, -1, -1};
  return !diamond_draws(size) || box_inside(y, x, size, rows, cols, box);
}

}  // namespace pixkit::detail

extern "C" {

PIXKIT_API void draw_vect(unsigned char *const *img, int y, int x, int dy, int dx, int color) {
  using namespace pixkit::detail;
  if (dx == 0 && dy == 0) return;
  const unsigned char value = static_cast<unsigned char>(color);
  if (exact_steps(dy, dx)) {
    trace_vect(img, y, x, dy, dx, value);
    return;
  }
  FpGuard guard;
  trace_vect(img, y, x, dy, dx, value);
}

PIXKIT_API void draw_square(unsigned char *const *img, int y, int x, int size, int color) {
  if (!pixkit::detail::square_draws(size)) return;
  const unsigned char value = static_cast<unsigned char>(color);
  const int last = size - 1;
  for (int i = 0; i < size; ++i) {
    img[y][x + i] = value;         // top
    img[y + i][x] = value;         // left
    img[y + last][x + i] = value;  // bottom
    img[y + i][x + last] = value;  // right
  }
}

PIXKIT_API void draw_diamond(unsigned char *const *img, int y, int x, int size, int color) {
  // h is the distance from a corner of the box to the vertex on its edge;
  // c is where the top vertex stands, the left of two for an even size.
  const int h = pixkit::detail::diamond_half(size);
  if (h <= 0) return;
  const unsigned char value = static_cast<unsigned char>(color);
  const int last = size - 1;
  const int c = (size & 1) != 0 ? h : h - 1;
  for (int i = 0; i < h; ++i) {
    img[y + (c - i)][x + (last - i)] = value;  // right vertex towards the top
    img[y + i][x + (c - i)] = value;           // top towards the left vertex
    img[y + (h + i)][x + i] = value;           // left vertex towards the bottom
    img[y + (last - i)][x + (h + i)] = value;  // bottom towards the right vertex
  }
}

}  // extern "C"
