// The array rules of pixkit._pixkit, shared by its conversion, drawing and
// PNM functions.
//
// Every function checks what the C function leaves to its caller: dtypes,
// shapes, sizes that agree, writable outputs, and for drawing that the
// figure lies inside the array. An argument that fails a check raises
// before anything is read or written, so no call from Python can touch
// memory outside the arrays it was given.
//
// Arrays are passed as they are whenever the C function can take them:
// C-contiguous data, and planes whose rows are contiguous but lie at any
// stride (a crop, a flipped view) where the C function takes row tables or
// runs of pixels. Other inputs are copied to C order first; outputs must
// have a layout the C function can write.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <climits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace pixkit_py {

namespace py = pybind11;

using ssize = py::ssize_t;
using u8 = unsigned char;

std::string shape_text(const py::array &a);
std::string type_name(py::handle obj);

template <class T>
const char *dtype_name() {
  return std::is_same_v<T, u8> ? "uint8" : "float32";
}

// `obj` as a numpy array of exactly dtype T (native byte order): TypeError
// for anything else, never a cast.
template <class T>
py::array require_array(py::handle obj, const std::string &name) {
  if (!py::isinstance<py::array>(obj))
    throw py::type_error(name + " must be a numpy " + dtype_name<T>() + " array, not " +
                         type_name(obj));
  if (!py::isinstance<py::array_t<T>>(obj)) {
    py::array a = py::reinterpret_borrow<py::array>(obj);
    throw py::type_error(name + " must be a " + dtype_name<T>() + " array, not " +
                         std::string(py::str(a.dtype())) + " (pixkit never casts)");
  }
  return py::reinterpret_borrow<py::array>(obj);
}

// An output array: the dtype as for inputs, then writable.
template <class T>
py::array require_output(py::handle obj, const std::string &name) {
  py::array a = require_array<T>(obj, name);
  if (!a.writeable()) throw py::value_error(name + " is read-only");
  return a;
}

// A 2-D view of an array as `rows` rows of `width` elements of `elem`
// bytes, row r at data + r * stride. Elements within a row are contiguous;
// the leading axes of an N-D array fold into the rows when their strides
// allow it.
struct Layout {
  char *data;
  ssize rows, width, elem, stride;
  bool packed() const { return rows <= 1 || stride == width * elem; }
  ssize count() const { return rows * width; }
  // The bytes the rows span, for the overlap check.
  const char *lo() const { return data + (stride < 0 ? (rows - 1) * stride : 0); }
  const char *hi() const { return data + (stride > 0 ? (rows - 1) * stride : 0) + width * elem; }
};

// `channels` 3: the last axis holds R, G, B; 1: every element is a sample.
// Empty when the array has no such layout (its elements are not contiguous
// within rows, its leading axes do not fold into one row stride, or its
// data or strides are not aligned for its elements).
std::optional<Layout> layout_of(const py::array &a, int channels);

// Looks up what the array rules use of numpy; once, when the module is
// imported.
void look_up_numpy();

// An input's layout; an array without one (elements apart within rows, or
// not aligned) is replaced by a C-ordered, aligned copy.
Layout input_layout(py::array &a, int channels);

// An input that the C function reads as one block: copied unless it is
// C-contiguous and aligned.
Layout packed_input(py::array &a, int channels);

// An output's layout, ValueError when it has none (or is not packed, where
// the C function writes one block).
Layout output_layout(const py::array &a, int channels, const std::string &name, bool packed);

// Outputs must not overlap each other or an input (the C functions assume
// they do not). Bounds first; numpy decides exactly when they meet.
void check_apart(const py::array &out, const Layout &lo, const std::string &out_name,
                 const py::array &other, const Layout &lother, const std::string &other_name);

void check_shape(const py::array &a, const std::vector<ssize> &shape, const std::string &name,
                 const std::string &what);

// An (H, W, 3) uint8 image.
py::array require_image(py::handle obj, const std::string &name, bool output);

// A height or width for the C int arguments.
int dimension(ssize v, const std::string &what);

inline bool fits_int(long long v) { return v >= INT_MIN && v <= INT_MAX; }

// An integer argument: what operator.index accepts and nothing else (no
// float, Decimal or Fraction, no object with only __int__, no 1-element
// array); TypeError naming the argument and the type given otherwise.
py::int_ index_arg(py::handle obj, const char *name);

// An int's value, limited to long long's range: one beyond it is beyond
// every C int too.
long long clamped(const py::int_ &v);

// The C int arguments: index_arg's rule, then the range of the kind.
enum class IntArg {
  any,    // a C int; beyond: "<name> <v> does not fit a C int"
  size,   // 0 to INT_MAX: "<name> must be >= 0, got <v>", "<name> <v> exceeds 2147483647"
  count,  // 1 or more (None is the caller's): "<name> must be >= 1 or None, got <v>";
          // above INT_MAX, INT_MAX
};
int int_arg(py::handle obj, const char *name, IntArg kind);

// An int as Python writes it, for messages.
std::string int_text(const py::int_ &v);

}  // namespace pixkit_py
