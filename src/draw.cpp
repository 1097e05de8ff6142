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

}  // namespace

// Out of line, so that none of its arithmetic runs before the guard in
// draw_vect has set the environment.
[[gnu::noinline]] void trace_vect(unsigned char *const *img, int y, int x, int dy, int dx,
                                  unsigned char value) {
  // Ties go to the column axis, so a diagonal steps one column per pixel.
  const bool along_columns = magnitude(dx) >= magnitude(dy);
  const int major = along_columns ? dx : dy;
  const int minor = along_columns ? dy : dx;
  const int start = along_columns ? x : y;
  // A delta of INT_MIN cannot lie inside any raster (it would end at a
  // negative coordinate); its count wraps to a negative value and the loop
  // below draws nothing.
  const int n = static_cast<int>(magnitude(major));

  const double slope = static_cast<double>(minor) / static_cast<double>(n);
  // A falling vector starts one step along, as if drawn from its far end.
  double acc = static_cast<double>(along_columns ? y : x);
  if (slope < 0) acc += slope;

  for (int k = 0; k < n; ++k) {
    // Forward: start .. start + n - 1. Backward: start - 1 .. start - n,
    // which skips the start and ends on start + major.
    const int p = major > 0 ? start + k : start - 1 - k;
    const int q = static_cast<int>(acc);  // truncation toward zero
    if (along_columns)
      img[q][p] = value;
    else
      img[p][q] = value;
    // Repeated addition, not start + k * slope: the rounding of each sum is
    // part of which pixels are drawn.
    acc += slope;
  }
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
  if (size <= 0) return;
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
  const int h = size >> 1;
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
