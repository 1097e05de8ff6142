// pixkit._pixkit: the C functions for numpy arrays.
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
//
// The GIL is released around every conversion and drawing call, so threads
// converting bands of one image run at once.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fp_guard.h"
#include "pixkit.h"

namespace py = pybind11;

namespace {

using ssize = py::ssize_t;
using u8 = unsigned char;

// ---------------------------------------------------------------------------
// Argument checks
// ---------------------------------------------------------------------------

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
// within rows, or its leading axes do not fold into one row stride).
std::optional<Layout> layout_of(const py::array &a, int channels) {
  const ssize nd = a.ndim(), pix_nd = nd - (channels == 3 ? 1 : 0);
  const ssize item = a.itemsize();
  Layout l{static_cast<char *>(const_cast<void *>(a.data())), 1, 1, item * channels, 0};
  if (a.size() == 0) {
    l.rows = 0;
    return l;
  }
  if (channels == 3 && a.strides(nd - 1) != item) return std::nullopt;
  if (pix_nd == 0) {
    l.stride = l.elem;
    return l;
  }
  l.width = a.shape(pix_nd - 1);
  if (l.width > 1 && a.strides(pix_nd - 1) != l.elem) return std::nullopt;
  ssize rows = 1, stride = 0;
  bool have = false;
  for (ssize ax = pix_nd - 2; ax >= 0; --ax) {
    const ssize n = a.shape(ax);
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
  l.stride = have ? stride : l.width * l.elem;
  return l;
}

py::object &numpy_function(const char *name) {
  // Kept for the life of the process: never released at exit, when the
  // interpreter may already be gone.
  static py::module_ *np = new py::module_(py::module_::import("numpy"));
  static py::object *contiguous = new py::object(np->attr("ascontiguousarray"));
  static py::object *shares = new py::object(np->attr("shares_memory"));
  return std::strcmp(name, "ascontiguousarray") == 0 ? *contiguous : *shares;
}

// An input's layout; an array without one is replaced by a C-ordered copy.
Layout input_layout(py::array &a, int channels) {
  if (auto l = layout_of(a, channels)) return *l;
  a = numpy_function("ascontiguousarray")(a);
  return *layout_of(a, channels);
}

// An input that the C function reads as one block: copied unless it is
// C-contiguous.
Layout packed_input(py::array &a, int channels) {
  auto l = layout_of(a, channels);
  if (!l || !l->packed()) {
    a = numpy_function("ascontiguousarray")(a);
    l = layout_of(a, channels);
  }
  return *l;
}

Layout output_layout(const py::array &a, int channels, const std::string &name, bool packed) {
  auto l = layout_of(a, channels);
  if (!l || (packed && !l->packed()))
    throw py::value_error(
        name + (packed ? " must be C-contiguous" : " must have contiguous rows (any row stride)"));
  return *l;
}

// Outputs must not overlap each other or an input (the C functions assume
// they do not). Bounds first; numpy decides exactly when they meet.
void check_apart(const py::array &out, const Layout &lo, const std::string &out_name,
                 const py::array &other, const Layout &lother, const std::string &other_name) {
  if (lo.count() == 0 || lother.count() == 0) return;
  if (lo.hi() <= lother.lo() || lother.hi() <= lo.lo()) return;
  if (numpy_function("shares_memory")(out, other).cast<bool>())
    throw py::value_error(out_name + " overlaps " + other_name);
}

void check_shape(const py::array &a, const std::vector<ssize> &shape, const std::string &name,
                 const std::string &what) {
  bool same = a.ndim() == static_cast<ssize>(shape.size());
  for (ssize i = 0; same && i < a.ndim(); ++i) same = a.shape(i) == shape[i];
  if (!same) {
    std::string want = "(";
    for (size_t i = 0; i < shape.size(); ++i) want += (i ? ", " : "") + std::to_string(shape[i]);
    if (shape.size() == 1) want += ",";
    throw py::value_error(name + " has shape " + shape_text(a) + ", expected " + want + ")" + what);
  }
}

// An (H, W, 3) uint8 image.
py::array require_image(py::handle obj, const std::string &name, bool output) {
  py::array a = output ? require_output<u8>(obj, name) : require_array<u8>(obj, name);
  if (a.ndim() != 3 || a.shape(2) != 3)
    throw py::value_error(name + " must have shape (height, width, 3), got " + shape_text(a));
  return a;
}

// A height or width for the C int arguments.
int dimension(ssize v, const std::string &what) {
  if (v > INT_MAX) throw py::value_error(what + " " + std::to_string(v) + " exceeds 2147483647");
  return static_cast<int>(v);
}

int checked_size(long long v, const char *name) {
  if (v < 0) throw py::value_error(std::string(name) + " must be >= 0, got " + std::to_string(v));
  return dimension(static_cast<ssize>(v), name);
}

// Floats of the packed 4:2:0 buffer of a height x width image, by the
// header's helper; where size_t has 32 bits a size no array can have raises.
ssize yuv_length(int height, int width) {
  const size_t n = pixkit_yuv420_floats(height, width);
  if (n > static_cast<size_t>(PY_SSIZE_T_MAX))
    throw py::value_error("a " + std::to_string(height) + "x" + std::to_string(width) +
                          " image's 4:2:0 buffer is too large for an array here");
  return static_cast<ssize>(n);
}

std::vector<ssize> image_shape(int height, int width) { return {height, width, 3}; }

py::array new_zeros_u8(std::vector<ssize> shape) {
  py::array_t<u8> a(shape);
  std::memset(a.mutable_data(), 0, static_cast<size_t>(a.nbytes()));
  return a;
}

py::array new_zeros_f32(ssize n) {
  py::array_t<float> a(n);
  std::memset(a.mutable_data(), 0, static_cast<size_t>(a.nbytes()));
  return a;
}

// The three planes given as `out`, or new ones.
std::vector<py::array> plane_outputs(py::handle out, const std::vector<ssize> &shape) {
  std::vector<py::array> planes;
  if (out.is_none()) {
    for (int i = 0; i < 3; ++i) planes.push_back(py::array_t<float>(shape));
    return planes;
  }
  if (!py::isinstance<py::tuple>(out) && !py::isinstance<py::list>(out))
    throw py::type_error("out must be a tuple of three float32 arrays (y, cr, cb), not " +
                         type_name(out));
  py::sequence seq = py::reinterpret_borrow<py::sequence>(out);
  if (seq.size() != 3)
    throw py::value_error("out must hold three arrays (y, cr, cb), got " +
                          std::to_string(seq.size()));
  for (size_t i = 0; i < 3; ++i) {
    const std::string name = "out[" + std::to_string(i) + "]";
    planes.push_back(require_output<float>(seq[i], name));
    check_shape(planes.back(), shape, name, "");
  }
  return planes;
}

const char *const kPlaneNames[3] = {"out[0]", "out[1]", "out[2]"};

// The layouts of the three output planes (rows at any stride), checked to
// be apart from each other and from the input image.
void plane_layouts(const std::vector<py::array> &planes, const py::array &rgb, const Layout &in,
                   Layout o[3]) {
  for (int i = 0; i < 3; ++i) {
    o[i] = output_layout(planes[i], 1, kPlaneNames[i], false);
    check_apart(planes[i], o[i], kPlaneNames[i], rgb, in, "rgb");
    for (int j = 0; j < i; ++j)
      check_apart(planes[i], o[i], kPlaneNames[i], planes[j], o[j], kPlaneNames[j]);
  }
}

// Row tables of a float plane.
std::vector<float *> row_table(const Layout &l) {
  std::vector<float *> rows(static_cast<size_t>(l.rows));
  for (ssize r = 0; r < l.rows; ++r) rows[r] = reinterpret_cast<float *>(l.data + r * l.stride);
  return rows;
}

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------

py::tuple py_rgb2ycrcb(py::handle rgb_obj, py::handle out) {
  py::array rgb = require_array<u8>(rgb_obj, "rgb");
  if (rgb.ndim() < 1 || rgb.shape(rgb.ndim() - 1) != 3)
    throw py::value_error("rgb must have a last axis of length 3 (R, G, B), got shape " +
                          shape_text(rgb));
  std::vector<ssize> shape(rgb.shape(), rgb.shape() + rgb.ndim() - 1);
  std::vector<py::array> planes = plane_outputs(out, shape);
  Layout in = input_layout(rgb, 3);
  Layout o[3];
  plane_layouts(planes, rgb, in, o);
  const bool packed = in.packed() && o[0].packed() && o[1].packed() && o[2].packed();
  // All packed: one run of every pixel. Otherwise one run per row.
  const ssize rows = packed ? (in.count() ? 1 : 0) : in.rows;
  const ssize width = packed ? in.count() : in.width;
  {
    py::gil_scoped_release nogil;
    for (ssize r = 0; r < rows; ++r) {
      for (ssize c = 0; c < width;) {
        const int n = static_cast<int>(std::min<ssize>(width - c, INT_MAX));
        rgb2ycrcb(reinterpret_cast<const u8 *>(in.data + r * in.stride) + 3 * c, n,
                  reinterpret_cast<float *>(o[0].data + r * o[0].stride) + c,
                  reinterpret_cast<float *>(o[1].data + r * o[1].stride) + c,
                  reinterpret_cast<float *>(o[2].data + r * o[2].stride) + c);
        c += n;
      }
    }
  }
  return py::make_tuple(planes[0], planes[1], planes[2]);
}

py::array py_ycrcb2rgb(py::handle y_obj, py::handle cr_obj, py::handle cb_obj, py::handle out) {
  const char *names[3] = {"y", "cr", "cb"};
  py::array in[3] = {require_array<float>(y_obj, "y"), require_array<float>(cr_obj, "cr"),
                     require_array<float>(cb_obj, "cb")};
  if (in[0].ndim() != 2)
    throw py::value_error("y must have shape (height, width), got " + shape_text(in[0]));
  const std::vector<ssize> plane{in[0].shape(0), in[0].shape(1)};
  for (int i = 1; i < 3; ++i) check_shape(in[i], plane, names[i], ", the shape of y");
  const int height = dimension(plane[0], "height"), width = dimension(plane[1], "width");
  py::array rgb = out.is_none() ? py::array(py::array_t<u8>(image_shape(height, width)))
                                : require_image(out, "out", true);
  check_shape(rgb, image_shape(height, width), "out", ", (height, width, 3) of the planes");
  const Layout lo = output_layout(rgb, 3, "out", false);
  Layout li[3];
  for (int i = 0; i < 3; ++i) {
    li[i] = input_layout(in[i], 1);
    check_apart(rgb, lo, "out", in[i], li[i], names[i]);
  }
  if (lo.count() == 0) return rgb;
  std::vector<float *> t[3] = {row_table(li[0]), row_table(li[1]), row_table(li[2])};
  {
    py::gil_scoped_release nogil;
    if (lo.packed()) {
      ycrcb2rgb(t[0].data(), t[1].data(), t[2].data(), height, width,
                reinterpret_cast<u8 *>(lo.data));
    } else {
      for (int r = 0; r < height; ++r)
        ycrcb2rgb(t[0].data() + r, t[1].data() + r, t[2].data() + r, 1, width,
                  reinterpret_cast<u8 *>(lo.data + r * lo.stride));
    }
  }
  return rgb;
}

py::tuple py_rgb2ycrcb_wm(py::handle rgb_obj, py::handle out) {
  py::array rgb = require_image(rgb_obj, "rgb", false);
  const int height = dimension(rgb.shape(0), "height"), width = dimension(rgb.shape(1), "width");
  std::vector<py::array> planes = plane_outputs(out, {height, width});
  const Layout in = packed_input(rgb, 3);
  Layout o[3];
  plane_layouts(planes, rgb, in, o);
  double means[3];
  if (in.count() == 0) {
    // No pixel: the C function touches no buffer, so it needs no rows.
    rgb2ycrcb_wm(nullptr, 0, 0, nullptr, &means[0], nullptr, &means[1], nullptr, &means[2]);
  } else {
    std::vector<float *> t[3] = {row_table(o[0]), row_table(o[1]), row_table(o[2])};
    py::gil_scoped_release nogil;
    rgb2ycrcb_wm(reinterpret_cast<const u8 *>(in.data), height, width, t[0].data(), &means[0],
                 t[1].data(), &means[1], t[2].data(), &means[2]);
  }
  return py::make_tuple(planes[0], planes[1], planes[2],
                        py::make_tuple(means[0], means[1], means[2]));
}

// The packed 4:2:0 buffer as an output: float32, 1-D, contiguous, of the
// length the image needs.
Layout yuv_output(const py::array &yuv, int height, int width, const std::string &name) {
  check_shape(yuv, {yuv_length(height, width)}, name,
              " (N + 2 * (N // 4) floats, N = height * width)");
  return output_layout(yuv, 1, name, true);
}

Layout yuv_input(py::array &yuv, int height, int width) {
  check_shape(yuv, {yuv_length(height, width)}, "yuv",
              " (N + 2 * (N // 4) floats, N = height * width)");
  return packed_input(yuv, 1);
}

py::array py_rgb2yuv(py::handle rgb_obj, py::handle out) {
  py::array rgb = require_image(rgb_obj, "rgb", false);
  const int height = dimension(rgb.shape(0), "height"), width = dimension(rgb.shape(1), "width");
  py::array yuv =
      out.is_none() ? new_zeros_f32(yuv_length(height, width)) : require_output<float>(out, "out");
  const Layout lo = yuv_output(yuv, height, width, "out");
  const Layout in = packed_input(rgb, 3);
  check_apart(yuv, lo, "out", rgb, in, "rgb");
  if (lo.count()) {
    py::gil_scoped_release nogil;
    rgb2yuv(reinterpret_cast<const u8 *>(in.data), height, width,
            reinterpret_cast<float *>(lo.data));
  }
  return yuv;
}

py::array py_yuv2rgb(py::handle yuv_obj, long long height_arg, long long width_arg,
                     py::handle out) {
  py::array yuv = require_array<float>(yuv_obj, "yuv");
  const int height = checked_size(height_arg, "height"), width = checked_size(width_arg, "width");
  const Layout in = yuv_input(yuv, height, width);
  py::array rgb =
      out.is_none() ? new_zeros_u8(image_shape(height, width)) : require_image(out, "out", true);
  check_shape(rgb, image_shape(height, width), "out", ", (height, width, 3)");
  const Layout lo = output_layout(rgb, 3, "out", true);
  check_apart(rgb, lo, "out", yuv, in, "yuv");
  if (lo.count()) {
    py::gil_scoped_release nogil;
    yuv2rgb(reinterpret_cast<const float *>(in.data), height, width,
            reinterpret_cast<u8 *>(lo.data));
  }
  return rgb;
}

// Block rows first .. first + count - 1 clipped to 0 .. height/2 - 1, for
// any 64-bit range, without overflow (and without __int128, which 32-bit
// x86 lacks); empty when nothing is left.
std::pair<int, int> block_range(long long first, long long count, int height) {
  const long long blocks = height / 2;
  if (count <= 0 || first >= blocks) return {0, 0};
  if (first < 0) {  // cut the rows before block row 0; the signs differ, so no overflow
    count += first;
    first = 0;
  }
  if (count <= 0) return {0, 0};
  return {static_cast<int>(first), static_cast<int>(std::min(count, blocks - first))};
}

void py_rgb2yuv_rows(py::handle rgb_obj, py::handle yuv_obj, long long first, long long count) {
  py::array rgb = require_image(rgb_obj, "rgb", false);
  const int height = dimension(rgb.shape(0), "height"), width = dimension(rgb.shape(1), "width");
  py::array yuv = require_output<float>(yuv_obj, "yuv");
  const Layout lo = yuv_output(yuv, height, width, "yuv");
  const Layout in = packed_input(rgb, 3);
  check_apart(yuv, lo, "yuv", rgb, in, "rgb");
  const auto [a, n] = block_range(first, count, height);
  if (n == 0 || width < 2) return;
  py::gil_scoped_release nogil;
  rgb2yuv_rows(reinterpret_cast<const u8 *>(in.data), height, width,
               reinterpret_cast<float *>(lo.data), a, n);
}

void py_yuv2rgb_rows(py::handle yuv_obj, py::handle rgb_obj, long long first, long long count) {
  py::array rgb = require_image(rgb_obj, "rgb", true);
  const int height = dimension(rgb.shape(0), "height"), width = dimension(rgb.shape(1), "width");
  py::array yuv = require_array<float>(yuv_obj, "yuv");
  const Layout in = yuv_input(yuv, height, width);
  const Layout lo = output_layout(rgb, 3, "rgb", true);
  check_apart(rgb, lo, "rgb", yuv, in, "yuv");
  const auto [a, n] = block_range(first, count, height);
  if (n == 0 || width < 2) return;
  py::gil_scoped_release nogil;
  yuv2rgb_rows(reinterpret_cast<const float *>(in.data), height, width,
               reinterpret_cast<u8 *>(lo.data), a, n);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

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

bool fits_int(long long v) { return v >= INT_MIN && v <= INT_MAX; }

// Draws with a row table of rows 0 .. last_row, without the GIL.
template <class Draw>
void draw_rows(const Raster &img, long long last_row, Draw draw) {
  std::vector<u8 *> rows(static_cast<size_t>(last_row + 1));
  for (long long r = 0; r <= last_row; ++r)
    rows[r] = reinterpret_cast<u8 *>(img.l.data + r * img.l.stride);
  py::gil_scoped_release nogil;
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

// ---------------------------------------------------------------------------
// PNM headers: the C functions on stdio streams made from Python objects.
// ---------------------------------------------------------------------------

py::object types_module_attr(const char *name) {
  return py::module_::import("pixkit._types").attr(name);
}

[[noreturn]] void raise_pnm_error(const std::string &message, int code) {
  py::object cls = types_module_attr("PnmError");
  py::object err = cls(message, code);
  PyErr_SetObject(cls.ptr(), err.ptr());
  throw py::error_already_set();
}

std::string read_error_message(int code, int type) {
  switch (code) {
    case PIXKIT_PBM_NO_INPUT: return "no input: the data ends before the first byte";
    case PIXKIT_PBM_NOT_PNM: return "not a PNM header: the first byte is not 'P'";
    case PIXKIT_PBM_BAD_TYPE:
      return type ? "bad type: P" + std::to_string(type) + " is not a PNM type (P1 to P6)"
                  : std::string("bad type: 'P' is not followed by a digit 1 to 6");
    case PIXKIT_PBM_TRUNCATED:
      return "truncated header: the data ends before a number or inside a comment";
    case PIXKIT_PBM_NOT_A_NUMBER:
      return "not a number: a byte other than a digit where a number starts";
    case PIXKIT_PBM_BAD_NUMBER_END:
      return "bad number end: a number is followed by a byte other than a digit, white space "
             "or '#', or by the end of the data";
    case PIXKIT_PBM_TOO_MANY_DIGITS: return "too many digits: a number has 64 or more";
    case PIXKIT_PBM_TOO_LARGE: return "number too large: above 2147483647";
    default: return "read_pbmhdr failed with code " + std::to_string(code);
  }
}

// What a reading stream takes its bytes from: a bytes-like buffer, or a
// Python file object read one byte at a time (so that the file stands
// exactly where the C stream does), every byte kept for a second pass.
struct Source {
  bool from_buffer = false;
  const char *buffer = nullptr;
  size_t size = 0, pos = 0;
  py::object read;
  std::string seen;
  std::optional<py::error_already_set> error;
};

ssize_t source_read(void *cookie, char *buf, size_t size) {
  auto *s = static_cast<Source *>(cookie);
  if (size == 0) return 0;
  if (s->from_buffer) {
    const size_t n = std::min(size, s->size - s->pos);
    if (n) std::memcpy(buf, s->buffer + s->pos, n);
    s->pos += n;
    return static_cast<ssize_t>(n);
  }
  if (s->error) return -1;
  try {
    py::object chunk = s->read(1);
    if (chunk.is_none()) return 0;
    const char *bytes;
    Py_ssize_t n;
    if (PyBytes_Check(chunk.ptr())) {
      bytes = PyBytes_AS_STRING(chunk.ptr());
      n = PyBytes_GET_SIZE(chunk.ptr());
    } else if (PyByteArray_Check(chunk.ptr())) {
      bytes = PyByteArray_AS_STRING(chunk.ptr());
      n = PyByteArray_GET_SIZE(chunk.ptr());
    } else {
      throw py::type_error("f must be opened in binary mode: read() returned " + type_name(chunk));
    }
    if (n == 0) return 0;
    buf[0] = bytes[0];
    s->seen += bytes[0];
    return 1;
  } catch (py::error_already_set &e) {
    s->error.emplace(std::move(e));
  } catch (py::builtin_exception &e) {
    e.set_error();
    s->error.emplace();
  } catch (const std::bad_alloc &) {
    // Nothing may unwind through the C stream that called this.
    PyErr_NoMemory();
    s->error.emplace();
  }
  return -1;
}

struct Header {
  int code, type, height, width, maxval;
  std::string comment;
};

Header read_from(Source &src, int comment_len) {
  cookie_io_functions_t io{source_read, nullptr, nullptr, nullptr};
  FILE *fp = fopencookie(&src, "r", io);
  if (!fp) throw std::bad_alloc();
  setvbuf(fp, nullptr, _IONBF, 0);
  Header h{0, 0, 0, 0, 0, {}};
  std::vector<char> comment(static_cast<size_t>(comment_len), '\0');
  h.code = read_pbmhdr(fp, &h.type, &h.height, &h.width, &h.maxval, comment.data(), comment_len);
  fclose(fp);
  h.comment.assign(comment.data());
  return h;
}

bool is_closed(py::handle f) { return py::hasattr(f, "closed") && py::bool_(f.attr("closed")); }

py::object py_read_pbmhdr(py::handle f) {
  Source src;
  Header h;
  if (PyObject_CheckBuffer(f.ptr())) {
    py::buffer_info info = py::reinterpret_borrow<py::buffer>(f).request();
    if (info.ndim != 1 || info.itemsize != 1 || info.strides[0] != 1)
      throw py::type_error("f: a buffer must hold contiguous bytes");
    src.from_buffer = true;
    src.buffer = static_cast<const char *>(info.ptr);
    src.size = static_cast<size_t>(info.size);
    h = read_from(src, static_cast<int>(std::min<size_t>(src.size, INT_MAX - 1)) + 1);
  } else {
    if (!py::hasattr(f, "read"))
      throw py::type_error("f must be a binary file object or bytes, not " + type_name(f));
    if (is_closed(f)) throw py::value_error("f is closed");
    src.read = f.attr("read");
    const int first_len = 1024;
    h = read_from(src, first_len);
    if (src.error) {
      src.error->restore();
      throw py::error_already_set();
    }
    // A comment that filled the buffer may have been cut: read the same
    // bytes again with room for all of them.
    if (h.comment.size() == first_len - 1) {
      Source again;
      again.from_buffer = true;
      again.buffer = src.seen.data();
      again.size = src.seen.size();
      h = read_from(again, static_cast<int>(again.size) + 1);
    }
  }
  // A number too large leaves the byte that ended it in the C stream, as
  // pushback that dies with it: a file that can seek is put back one byte.
  if (h.code == PIXKIT_PBM_TOO_LARGE && !src.from_buffer && py::hasattr(f, "seekable") &&
      py::bool_(f.attr("seekable")()))
    f.attr("seek")(-1, 1);
  if (h.code != PIXKIT_PBM_OK) raise_pnm_error(read_error_message(h.code, h.type), h.code);
  return types_module_attr("PnmHeader")(h.type, h.height, h.width, h.maxval, py::bytes(h.comment));
}

int header_number(long long v, const char *name) {
  if (!fits_int(v))
    throw py::value_error(std::string(name) + " " + std::to_string(v) + " does not fit a C int");
  return static_cast<int>(v);
}

void py_write_pbmhdr(py::handle f, long long type, long long height, long long width,
                     long long maxval, py::handle comment) {
  const int t = header_number(type, "type"), h = header_number(height, "height");
  const int w = header_number(width, "width"), m = header_number(maxval, "maxval");
  std::optional<std::string> text;
  if (!comment.is_none()) {
    if (PyUnicode_Check(comment.ptr())) {
      Py_ssize_t n;
      const char *utf8 = PyUnicode_AsUTF8AndSize(comment.ptr(), &n);
      if (!utf8) throw py::error_already_set();
      text = std::string(utf8, static_cast<size_t>(n));
    } else if (PyBytes_Check(comment.ptr()))
      text = std::string(PyBytes_AS_STRING(comment.ptr()), PyBytes_GET_SIZE(comment.ptr()));
    else
      throw py::type_error("comment must be str, bytes or None, not " + type_name(comment));
    if (text->find('\0') != std::string::npos) throw py::value_error("comment holds a NUL byte");
  }
  if (!py::hasattr(f, "write"))
    throw py::type_error("f must be a binary file object, not " + type_name(f));
  if (is_closed(f)) throw py::value_error("f is closed");
  char *data = nullptr;
  size_t size = 0;
  FILE *fp = open_memstream(&data, &size);
  if (!fp) throw std::bad_alloc();
  const int rc = write_pbmhdr(fp, t, h, w, m, text ? text->c_str() : nullptr);
  const int closed = fclose(fp);
  py::bytes bytes(data ? data : "", data ? size : 0);
  std::free(data);
  if (rc != 0 || closed != 0) raise_pnm_error("write_pbmhdr failed", -1);
  f.attr("write")(bytes);
}

}  // namespace

PYBIND11_MODULE(_pixkit, m) {
  py::options options;
  options.disable_function_signatures();
  m.doc() = "The compiled part of pixkit; import pixkit instead.";
  m.attr("__version__") = std::to_string(PIXKIT_VERSION_MAJOR) + "." +
                          std::to_string(PIXKIT_VERSION_MINOR) + "." +
                          std::to_string(PIXKIT_VERSION_PATCH);

  m.def("rgb2ycrcb", &py_rgb2ycrcb, py::arg("rgb"), py::arg("out") = py::none(),
        R"(rgb2ycrcb(rgb, out=None) -> (y, cr, cb)

Luma and colour differences of every pixel of an RGB image.

rgb: uint8 array whose last axis holds R, G, B (any leading shape).
Returns three float32 arrays of shape rgb.shape[:-1]:
  y  = float((0.299 R + 0.587 G) + 0.114 B)   (sums in double, rounded once)
  cr = R - y,  cb = B - y                     (in float32)
out: optional (y, cr, cb) float32 arrays of that shape, written and
returned; their rows may lie at any stride (elements of a row contiguous).
Bit-identical to the C function rgb2ycrcb.)");

  m.def("ycrcb2rgb", &py_ycrcb2rgb, py::arg("y"), py::arg("cr"), py::arg("cb"),
        py::arg("out") = py::none(),
        R"(ycrcb2rgb(y, cr, cb, out=None) -> rgb

RGB image from luma and colour-difference planes.

y, cr, cb: float32 arrays of one shape (height, width); rows at any stride.
Returns a (height, width, 3) uint8 array: R and B from the float sums
y + cr and y + cb, G from ((y - 0.299 R) - 0.114 B) / 0.587 in double using
the R and B bytes; each channel + 0.5, truncated, limited to 0..255 (NaN and
+inf give 255, -inf gives 0).
out: optional (height, width, 3) uint8 array with contiguous rows.
Bit-identical to the C function ycrcb2rgb.)");

  m.def("rgb2ycrcb_wm", &py_rgb2ycrcb_wm, py::arg("rgb"), py::arg("out") = py::none(),
        R"(rgb2ycrcb_wm(rgb, out=None) -> (y, cr, cb, means)

As rgb2ycrcb for a (height, width, 3) uint8 image, with the means.

means: (Y mean, Cr mean, Cb mean) as Python floats, from exact integer sums
of R, G and B over the N pixels: ym = ((0.299 SR + 0.587 SG) + 0.114 SB) / N,
crm = SR / N - ym, cbm = SB / N - ym. NaN for an empty image.
out: optional (y, cr, cb) float32 (height, width) arrays, rows at any stride.
A non-C-contiguous rgb is copied first. Bit-identical to rgb2ycrcb_wm in C.)");

  m.def("rgb2yuv", &py_rgb2yuv, py::arg("rgb"), py::arg("out") = py::none(),
        R"(rgb2yuv(rgb, out=None) -> yuv

Packed 4:2:0 buffer of a (height, width, 3) uint8 image.

Returns a 1-D float32 array of N + 2 * (N // 4) floats, N = height * width:
the Y of every pixel (row by row), then Cr and then Cb of every whole 2x2
block, taken from its top-left pixel (see yuv420_planes). With an odd height
the last row, with an odd width the last column, is not converted; floats
not written are 0 in a new buffer and keep their contents in out.
out: optional 1-D C-contiguous float32 array of that length.
A non-C-contiguous rgb is copied first. Bit-identical to rgb2yuv in C.)");

  m.def("yuv2rgb", &py_yuv2rgb, py::arg("yuv"), py::arg("height"), py::arg("width"),
        py::arg("out") = py::none(),
        R"(yuv2rgb(yuv, height, width, out=None) -> rgb

RGB image from a packed 4:2:0 buffer laid out as by rgb2yuv.

yuv: 1-D float32 array of N + 2 * (N // 4) floats for height x width.
Returns a (height, width, 3) uint8 array; every pixel from its own Y and the
Cr, Cb of its 2x2 block, with the byte rule of ycrcb2rgb. Pixels outside
whole 2x2 blocks (the last row of an odd height, the last column of an odd
width) are 0 in a new array and untouched in out.
out: optional C-contiguous (height, width, 3) uint8 array.
Bit-identical to yuv2rgb in C.)");

  m.def("rgb2yuv_rows", &py_rgb2yuv_rows, py::arg("rgb"), py::arg("yuv"), py::arg("first"),
        py::arg("count"),
        R"(rgb2yuv_rows(rgb, yuv, first, count) -> None

As rgb2yuv for block rows first .. first + count - 1 only, into yuv.

Block row i is image rows 2i and 2i + 1 and row i of the Cr and Cb planes;
there are height // 2. The range is clipped to the image (any ints), and
exactly the floats the whole-image call writes for those block rows are
written, so threads may convert disjoint ranges of one buffer at once.
rgb: (height, width, 3) uint8 (copied first unless C-contiguous);
yuv: the whole image's C-contiguous float32 buffer.)");

  m.def("yuv2rgb_rows", &py_yuv2rgb_rows, py::arg("yuv"), py::arg("rgb"), py::arg("first"),
        py::arg("count"),
        R"(yuv2rgb_rows(yuv, rgb, first, count) -> None

As yuv2rgb for block rows first .. first + count - 1 only, into rgb.

rgb: the whole C-contiguous (height, width, 3) uint8 image, which gives the
dimensions; yuv: its packed buffer. The range is clipped as for
rgb2yuv_rows; only the bytes of those block rows are written.)");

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

  m.def("read_pbmhdr", &py_read_pbmhdr, py::arg("f"),
        R"(read_pbmhdr(f) -> PnmHeader(type, height, width, maxval, comment)

Reads a PNM header from a binary file object (or bytes).

"P", one type digit, then width, height and maximum value (three numbers for
every type, bitmaps too) separated by white space and "#" comment lines,
and the one byte that ends the third number. A file is read one byte at a
time and left at the first raster byte. comment: the comment lines joined
by newlines, as bytes (b"" without comments).
Raises PnmError (a ValueError; .code is the C result code) where the C
function fails.)");

  m.def("write_pbmhdr", &py_write_pbmhdr, py::arg("f"), py::arg("type"), py::arg("height"),
        py::arg("width"), py::arg("maxval"), py::arg("comment") = py::none(),
        R"(write_pbmhdr(f, type, height, width, maxval, comment=None) -> None

Writes a PNM header to a binary file object, as the C function does:
"P<type>\n", the comment block ("#" and the text, every newline written as
"\n#", then "\n") when comment is given, then "<width> <height>\n<maxval>\n".
Nothing is validated beyond C int range; comment is str (UTF-8) or bytes
without NUL bytes.)");
}
