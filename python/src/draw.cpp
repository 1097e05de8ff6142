// The drawing functions of pixkit._pixkit, checked to draw inside the array.
//
// The GIL is released around every drawing call but the smallest (gil.h).
#include <string>
#include <vector>

#include "arrays.h"
#include "binding.h"
#include "draw_bounds.h"
#include "gil.h"
#include "pixkit.h"

namespace pixkit_py {
namespace {

// Draws vectors, squares and diamonds straight into a caller's 2-D uint8 numpy array. Each call
// first turns the array into a Raster and the numbers into Python ints, then has a bounds function
// from draw_bounds.h accept the figure and fill in its box. A rejected figure raises IndexError
// before any pixel is written. An accepted one goes to draw_rows, which builds the row pointers
// the C function wants and may release the GIL around it. So everything that touches Python
// objects has to happen before that point.
struct Raster {
  // Holds a reference for the whole call, so the pixels that l.data points to outlive the stretch
  // without the GIL.
  py::array array;
  Layout l;
};

Raster require_raster(py::handle obj) {
  Raster r{require_output<u8>(obj, "img"), {}};
  // Comes before the layout is taken because shape(1) below needs a second dimension.
  if (r.array.ndim() != 2)
    throw py::value_error("img must be 2-D (height, width), got shape " + shape_text(r.array));
  auto l = layout_of(r.array, 1);
  if (!l) throw py::value_error("img must have contiguous rows (columns one byte apart)");
  r.l = *l;
  r.l.rows = r.array.shape(0);  // layout_of folds nothing in 2-D, but an empty array has rows 0
  // Rows and width come from the real shape, since both the bounds check and the error text use
  // them.
  r.l.width = r.array.shape(1);
  return r;
}

// A figure past an edge: IndexError, the figure described only then.
[[noreturn]] void outside(const std::string &what, const Raster &img) {
  throw py::index_error(what + " reaches outside the " + std::to_string(img.l.rows) + "x" +
                        std::to_string(img.l.width) + " array (height x width)");
}

// Draws with a row table of the rows the figure's box reaches, without the
// GIL unless the figure is small.
template <class Draw>
void draw_rows(const Raster &img, const pixkit::detail::FigureBox &box, Draw draw) {
  // Leaving here also keeps the callers' casts to int from running on the arguments of a figure
  // without pixels, which may be out of range.
  if (box.empty()) return;
  // The C functions index the table by absolute row, so it starts at row 0: a box over rows 10 to
  // 12 needs 13 entries, though only the last three are drawn on.
  std::vector<u8 *> rows(static_cast<size_t>(box.bottom + 1));
  for (long long r = 0; r <= box.bottom; ++r)
    rows[r] = reinterpret_cast<u8 *>(img.l.data + r * img.l.stride);
  // Height plus width is compared with 4096: a 2048 x 2048 box releases the GIL, a 2047 x 2047 one
  // (4094) keeps it.
  WithoutGil nogil(box.bottom - box.top + 1 + box.right - box.left + 1 >= kGilFreeDrawPixels);
  draw(rows.data());
}

// The low 8 bits of color, the only ones the C functions write.
int color_byte(py::handle obj) {
  // Masking wraps instead of raising on large or negative values: 300 gives 44 and -1 gives 255.
  return static_cast<int>(PyLong_AsUnsignedLongLongMask(index_arg(obj, "color").ptr()) & 0xFF);
}

// With dx = -3 and dy = 0 from x = 10, the pixels are columns 9, 8 and 7, so a start one past the
// right edge is accepted in an array 10 wide.
void py_draw_vect(py::handle img_obj, py::handle y_obj, py::handle x_obj, py::handle dy_obj,
                  py::handle dx_obj, py::handle color_obj) {
  const Raster img = require_raster(img_obj);
  const py::int_ y = index_arg(y_obj, "y"), x = index_arg(x_obj, "x");
  const py::int_ dy = index_arg(dy_obj, "dy"), dx = index_arg(dx_obj, "dx");
  const int color = color_byte(color_obj);
  // The clamped copies serve the arithmetic; the Python ints are kept so that the error text shows
  // the caller's own numbers.
  const long long yv = clamped(y), xv = clamped(x), dyv = clamped(dy), dxv = clamped(dx);
  pixkit::detail::FigureBox box;
  if (!pixkit::detail::vect_inside(yv, xv, dyv, dxv, img.l.rows, img.l.width, &box))
    outside("the vector from (" + int_text(y) + ", " + int_text(x) + ") by (" + int_text(dy) +
                ", " + int_text(dx) + ")",
            img);
  // A figure with pixels has every argument in int's range.
  draw_rows(img, box, [&](u8 *const *rows) {
    draw_vect(rows, static_cast<int>(yv), static_cast<int>(xv), static_cast<int>(dyv),
              static_cast<int>(dxv), color);
  });
}

// Squares and diamonds: y, x the top-left pixel of their size x size box.
template <class Inside, class Draw>
void draw_box(py::handle img_obj, py::handle y_obj, py::handle x_obj, py::handle size_obj,
              py::handle color_obj, const char *figure, Inside inside, Draw draw) {
  const Raster img = require_raster(img_obj);
  const py::int_ y = index_arg(y_obj, "y"), x = index_arg(x_obj, "x");
  const py::int_ size = index_arg(size_obj, "size");
  const int color = color_byte(color_obj);
  const long long sv = clamped(size);
  pixkit::detail::FigureBox box;
  if (!inside(clamped(y), clamped(x), sv, img.l.rows, img.l.width, &box))
    outside(std::string("the ") + figure + " at (" + int_text(y) + ", " + int_text(x) +
                ") of size " + int_text(size),
            img);
  draw_rows(img, box, [&](u8 *const *rows) {
    // The position is read back from the box that the inside call filled in.
    draw(rows, static_cast<int>(box.top), static_cast<int>(box.left), static_cast<int>(sv), color);
  });
}

// In a 10 x 10 array, size 2 at (8, 8) fits exactly, while size 3 would reach row 10 and raises.
void py_draw_square(py::handle img, py::handle y, py::handle x, py::handle size, py::handle color) {
  draw_box(img, y, x, size, color, "square", pixkit::detail::square_inside, draw_square);
}

void py_draw_diamond(py::handle img, py::handle y, py::handle x, py::handle size,
                     py::handle color) {
  draw_box(img, y, x, size, color, "diamond", pixkit::detail::diamond_inside, draw_diamond);
}

}  // namespace

// The module turns off pybind11's generated signatures, so the first line of each docstring is the
// only one shown and must match the py::arg names and order.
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
