// The drawing functions of pixkit._pixkit, checked to draw inside the array.
//
// The GIL is released around every drawing call.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "arrays.h"
#include "binding.h"
#include "gil.h"
#include "fp_guard.h"
#include "pixkit.h"

namespace pixkit_py {
namespace {

struct Raster {
  py::array array;
  Layout l;
};

Raster require_raster(py::handle obj) {
  Raster r{require_output<u8>(obj, "img"), {}};
  if (r.array.ndim() != 2)
    throw py::value_error("img must be 2-D (height, width), got shape " + shape_text(r.array));
  auto l = layout_of(r.array, 1);
  if (!l) throw py::value_error("img must have contiguous rows (columns one byte apart)");
  r.l = *l;
  r.l.rows = r.array.shape(0);  // layout_of folds nothing in 2-D, but an empty array has rows 0
  r.l.width = r.array.shape(1);
  return r;
}

[[noreturn]] void outside(const std::string &what, const Raster &img) {
  throw py::index_error(what + " reaches outside the " + std::to_string(img.l.rows) + "x" +
                        std::to_string(img.l.width) + " array (height x width)");
}

// Draws with a row table of rows 0 .. last_row, without the GIL.
template <class Draw>
void draw_rows(const Raster &img, long long last_row, Draw draw) {
  std::vector<u8 *> rows(static_cast<size_t>(last_row + 1));
  for (long long r = 0; r <= last_row; ++r)
    rows[r] = reinterpret_cast<u8 *>(img.l.data + r * img.l.stride);
  WithoutGil nogil;
  draw(rows.data());
}

void py_draw_vect(py::handle img_obj, long long y, long long x, long long dy, long long dx,
                  long long color) {
  const Raster img = require_raster(img_obj);
  if (dy == 0 && dx == 0) return;
  const std::string what = "the vector from (" + std::to_string(y) + ", " + std::to_string(x) +
                           ") by (" + std::to_string(dy) + ", " + std::to_string(dx) + ")";
  if (!fits_int(y) || !fits_int(x) || !fits_int(dy) || !fits_int(dx)) outside(what, img);
  // The pixels, as the library's vector places them: along the dominant
  // axis (columns on a tie) n = |delta| pixels from the start, or from one
  // before it for a negative delta; across it a double accumulator
  // truncated toward zero, one slope in for a negative slope. The
  // accumulator only moves one way, so its first and last pixels bound it;
  // the last one is found by the same repeated additions, once the
  // dominant axis is known to fit (which bounds their number).
  const bool along_columns = std::llabs(dx) >= std::llabs(dy);
  const long long major = along_columns ? dx : dy, minor = along_columns ? dy : dx;
  const long long start = along_columns ? x : y, other = along_columns ? y : x;
  const long long major_size = along_columns ? img.l.width : img.l.rows;
  const long long minor_size = along_columns ? img.l.rows : img.l.width;
  const long long n = std::llabs(major);
  const long long lo = major > 0 ? start : start - n, hi = major > 0 ? start + n - 1 : start - 1;
  if (lo < 0 || hi >= major_size) outside(what, img);
  long long first_q, last_q;
  {
    pixkit::detail::FpGuard guard;  // round to nearest, as the library runs it
    const double slope = static_cast<double>(minor) / static_cast<double>(n);
    double acc = static_cast<double>(other);
    if (slope < 0) acc += slope;
    first_q = static_cast<long long>(acc);
    for (long long k = 1; k < n; ++k) acc += slope;
    last_q = static_cast<long long>(acc);
  }
  if (std::min(first_q, last_q) < 0 || std::max(first_q, last_q) >= minor_size) outside(what, img);
  const long long last_row = along_columns ? std::max(first_q, last_q) : hi;
  draw_rows(img, last_row, [&](u8 *const *rows) {
    draw_vect(rows, static_cast<int>(y), static_cast<int>(x), static_cast<int>(dy),
              static_cast<int>(dx), static_cast<int>(color & 0xFF));
  });
}

// Squares and diamonds cover their whole size x size box with y, x its
// top-left pixel (a diamond touches the middle of each edge).
template <class Draw>
void draw_box(py::handle img_obj, long long y, long long x, long long size, long long min_size,
              const char *figure, Draw draw) {
  const Raster img = require_raster(img_obj);
  if (size < min_size) return;
  const std::string what = std::string("the ") + figure + " at (" + std::to_string(y) + ", " +
                           std::to_string(x) + ") of size " + std::to_string(size);
  if (!fits_int(y) || !fits_int(x) || !fits_int(size) || y < 0 || x < 0 || size > img.l.rows - y ||
      size > img.l.width - x)
    outside(what, img);
  draw_rows(img, y + size - 1, [&](u8 *const *rows) { draw(rows); });
}

void py_draw_square(py::handle img, long long y, long long x, long long size, long long color) {
  draw_box(img, y, x, size, 1, "square", [&](u8 *const *rows) {
    draw_square(rows, static_cast<int>(y), static_cast<int>(x), static_cast<int>(size),
                static_cast<int>(color & 0xFF));
  });
}

void py_draw_diamond(py::handle img, long long y, long long x, long long size, long long color) {
  draw_box(img, y, x, size, 2, "diamond", [&](u8 *const *rows) {
    draw_diamond(rows, static_cast<int>(y), static_cast<int>(x), static_cast<int>(size),
                 static_cast<int>(color & 0xFF));
  });
}

}  // namespace

void bind_drawing(py::module_ &m) {
  m.def("draw_vect", &py_draw_vect, py::arg("img"), py::arg("y"), py::arg("x"), py::arg("dy"),
        py::arg("dx"), py::arg("color"),
        R"(draw_vect(img, y, x, dy, dx, color) -> None

Draws the vector from (y, x) along (dy, dx) into a 2-D uint8 array, in place.

The C rule: n = max(|dy|, |dx|) pixels along the dominant axis (columns on
a tie), starting at the start for a positive delta and one before it for a
negative one; across it a double accumulator truncated toward zero, so
neither end point is guaranteed. Nothing for dy = dx = 0. Only the low 8
bits of color are written. img: rows at any stride, columns contiguous.
Raises IndexError, drawing nothing, when any pixel would lie outside img.)");

  m.def("draw_square", &py_draw_square, py::arg("img"), py::arg("y"), py::arg("x"), py::arg("size"),
        py::arg("color"),
        R"(draw_square(img, y, x, size, color) -> None

Outline of the size x size square with top-left pixel (y, x), in place.

Nothing for size <= 0. Raises IndexError, drawing nothing, unless the whole
box lies inside img (2-D uint8, rows at any stride, columns contiguous).)");

  m.def("draw_diamond", &py_draw_diamond, py::arg("img"), py::arg("y"), py::arg("x"),
        py::arg("size"), py::arg("color"),
        R"(draw_diamond(img, y, x, size, color) -> None

Outline of the diamond inscribed in the size x size box at (y, x), in place.

Vertices in the middle of each edge of the box (two-pixel tips for an even
size); nothing for size < 2. Raises IndexError, drawing nothing, unless the
whole box lies inside img (2-D uint8, rows at any stride).)");
}

}  // namespace pixkit_py
