// The array rules of pixkit._pixkit (see arrays.h).
#include "arrays.h"

namespace pixkit_py {

// Written the way Python prints a tuple, so a single extent gets a trailing comma: "(5,)", while a
// 0-d array gives "()".
std::string shape_text(const py::array &a) {
  std::string s = "(";
  for (ssize i = 0; i < a.ndim(); ++i) {
    if (i) s += ", ";
    s += std::to_string(a.shape(i));
  }
  if (a.ndim() == 1) s += ",";
  return s + ")";
}

std::string type_name(py::handle obj) { return py::str(py::type::handle_of(obj).attr("__name__")); }

// Folds an array into rows of adjacent pixels at one constant stride, or returns nullopt when its
// strides don't allow that. With 3 channels the last axis holds the channels; the axis before it
// is the width, and all earlier ones merge into rows. Floats of shape (2, 3, 4) with strides (48,
// 16, 4) give width 4, stride 16 and 6 rows, since 48 = 16 * 3.
std::optional<Layout> layout_of(const py::array &a, int channels) {
  const ssize nd = a.ndim(), pix_nd = nd - (channels == 3 ? 1 : 0);
  const ssize item = a.itemsize();
  Layout l{static_cast<char *>(const_cast<void *>(a.data())), 1, 1, item * channels, 0};
  // Tested before any stride or alignment, so an empty array is never refused.
  if (a.size() == 0) {
    l.rows = 0;
    return l;
  }
  // Rows of floats are read and written as floats: their data and strides
  // must be multiples of the float's alignment.
  if (!(a.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_)) return std::nullopt;
  if (channels == 3 && a.strides(nd - 1) != item) return std::nullopt;
  if (pix_nd == 0) {
    l.stride = l.elem;
    return l;
  }
  l.width = a.shape(pix_nd - 1);
  // With a width of 1 no step between pixels is ever taken, so that stride may be anything.
  if (l.width > 1 && a.strides(pix_nd - 1) != l.elem) return std::nullopt;
  ssize rows = 1, stride = 0;
  bool have = false;
  for (ssize ax = pix_nd - 2; ax >= 0; --ax) {
    const ssize n = a.shape(ax);
    // An axis of length 1 is never stepped along, so its stride says nothing about the layout.
    if (n == 1) continue;
    if (!have) {
      stride = a.strides(ax);
      have = true;
    } else if (a.strides(ax) != stride * rows) {
      return std::nullopt;
    }
    rows *= n;
  }
  l.rows = rows;
  // A lone row has no stride of its own and takes the one it would have in a packed image.
  l.stride = have ? stride : l.width * l.elem;
  return l;
}

namespace {

// numpy.shares_memory, looked up when the module is imported (a lookup on
// a first call could run an import hook while other threads wait), and
// never released: the interpreter may be gone when the process ends.
py::object *shares_memory = nullptr;

// A C-ordered, aligned copy of an input (or the array itself when it is
// both already), in its own dtype.
py::array c_ordered(const py::array &a) {
  auto &api = py::detail::npy_api::get();
  PyObject *r = api.PyArray_FromAny_(a.ptr(), nullptr, 0, 0,
                                     py::detail::npy_api::NPY_ARRAY_ENSUREARRAY_ |
                                         py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_ |
                                         py::detail::npy_api::NPY_ARRAY_ALIGNED_,
                                     nullptr);
  if (!r) throw py::error_already_set();
  // The call returned a new reference; stealing it avoids a leak.
  return py::reinterpret_steal<py::array>(r);
}

}  // namespace

// Must run before check_apart, which dereferences shares_memory without a test.
void look_up_numpy() {
  // pybind11's table of numpy's C functions is a function-local static
  // too: filled here, with the module's import.
  py::detail::npy_api::get();
  shares_memory = new py::object(py::module_::import("numpy").attr("shares_memory"));
}

// May replace `a` by a copy. The layout points into whichever array `a` then holds, so the caller
// must keep `a` alive while using it.
Layout input_layout(py::array &a, int channels) {
  if (auto l = layout_of(a, channels)) return *l;
  a = c_ordered(a);
  return *layout_of(a, channels);
}

Layout packed_input(py::array &a, int channels) {
  auto l = layout_of(a, channels);
  if (!l || !l->packed()) {
    a = c_ordered(a);
    l = layout_of(a, channels);
  }
  return *l;
}

// Raises where the input functions copy: results written to a copy would not reach the caller's
// array.
Layout output_layout(const py::array &a, int channels, const std::string &name, bool packed) {
  // layout_of would refuse this too, but the error would then blame the row layout.
  if (a.size() != 0 && !(a.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_))
    throw py::value_error(name + " is not aligned: its data or strides are not multiples of " +
                          std::to_string(a.itemsize()) + " bytes");
  auto l = layout_of(a, channels);
  if (!l || (packed && !l->packed()))
    throw py::value_error(
        name + (packed ? " must be C-contiguous" : " must have contiguous rows (any row stride)"));
  return *l;
}

void check_apart(const py::array &out, const Layout &lo, const std::string &out_name,
                 const py::array &other, const Layout &lother, const std::string &other_name) {
  if (lo.count() == 0 || lother.count() == 0) return;
  // Disjoint address ranges settle most cases cheaply. Ranges that cross prove nothing: the left
  // and right halves of one image interleave without sharing a byte, so numpy decides.
  if (lo.hi() <= lother.lo() || lother.hi() <= lo.lo()) return;
  if ((*shares_memory)(out, other).cast<bool>())
    throw py::value_error(out_name + " overlaps " + other_name);
}

void check_shape(const py::array &a, const std::vector<ssize> &shape, const std::string &name,
                 const std::string &what) {
  bool same = a.ndim() == static_cast<ssize>(shape.size());
  // Runs only when the dimension counts agree, which keeps shape[i] in range.
  for (ssize i = 0; same && i < a.ndim(); ++i) same = a.shape(i) == shape[i];
  if (!same) {
    std::string want = "(";
    for (size_t i = 0; i < shape.size(); ++i) want += (i ? ", " : "") + std::to_string(shape[i]);
    if (shape.size() == 1) want += ",";
    throw py::value_error(name + " has shape " + shape_text(a) + ", expected " + want + ")" + what);
  }
}

py::array require_image(py::handle obj, const std::string &name, bool output) {
  py::array a = output ? require_output<u8>(obj, name) : require_array<u8>(obj, name);
  if (a.ndim() != 3 || a.shape(2) != 3)
    throw py::value_error(name + " must have shape (height, width, 3), got " + shape_text(a));
  return a;
}

int dimension(ssize v, const std::string &what) {
  if (v > INT_MAX) throw py::value_error(what + " " + std::to_string(v) + " exceeds 2147483647");
  return static_cast<int>(v);
}

py::int_ index_arg(py::handle obj, const char *name) {
  PyObject *v = PyNumber_Index(obj.ptr());
  if (!v) {
    // Only a TypeError is reworded; anything else raised by the object's __index__ reaches the
    // caller unchanged.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    PyErr_Clear();
    throw py::type_error(std::string(name) + " must be an int, not " + type_name(obj));
  }
  return py::reinterpret_steal<py::int_>(v);
}

// Saturates instead of failing, so range tests still work on huge values: 2**70 becomes LLONG_MAX.
long long clamped(const py::int_ &v) {
  int overflow = 0;
  const long long n = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
  return overflow > 0 ? LLONG_MAX : overflow < 0 ? LLONG_MIN : n;
}

std::string int_text(const py::int_ &v) { return py::str(static_cast<const py::object &>(v)); }

// Ranges are tested on the saturated n, while messages print v, so 2**70 is reported in full.
int int_arg(py::handle obj, const char *name, IntArg kind) {
  const py::int_ v = index_arg(obj, name);
  const long long n = clamped(v);
  const std::string said = std::string(name) + " ";
  switch (kind) {
    case IntArg::any:
      if (!fits_int(n)) throw py::value_error(said + int_text(v) + " does not fit a C int");
      return static_cast<int>(n);
    case IntArg::size:
      if (n < 0) throw py::value_error(said + "must be >= 0, got " + int_text(v));
      if (n > INT_MAX) throw py::value_error(said + int_text(v) + " exceeds 2147483647");
      return static_cast<int>(n);
    case IntArg::count:
      if (n < 1) throw py::value_error(said + "must be >= 1 or None, got " + int_text(v));
      // A count above INT_MAX is lowered to it, not refused as a size would be.
      return n > INT_MAX ? INT_MAX : static_cast<int>(n);
  }
  return 0;
}

}  // namespace pixkit_py
