// The conversions of pixkit._pixkit: full-resolution planes, means, and the
// packed 4:2:0 buffer, whole or by block rows.
//
// The GIL is released around every conversion call, so threads converting
// bands of one image run at once. The whole-image conversions cut large
// images into bands for the binding's worker threads (pool.h); every band
// writes what the whole-image call writes for its pixels, with its bits.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "arrays.h"
#include "big_arrays.h"
#include "binding.h"
#include "gil.h"
#include "pixkit.h"
#include "pool.h"
#include "rgb_model.h"
#include "threads.h"

namespace pixkit_py {
namespace {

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

// A new C-ordered array for an output, left for the conversion to write;
// a large one from the handler of big_arrays.h.
template <class T>
py::array_t<T> new_array(const std::vector<ssize> &shape) {
  size_t bytes = sizeof(T);
  for (ssize n : shape) bytes *= static_cast<size_t>(n);
  if (bytes < kBigArray) return py::array_t<T>(shape);
  PyObject *previous = use_big_array_handler();
  if (!previous) throw py::error_already_set();
  try {
    py::array_t<T> a(shape);
    restore_array_handler(previous);
    return a;
  } catch (...) {
    restore_array_handler(previous);
    throw;
  }
}

// The three planes given as `out`, or new ones.
std::vector<py::array> plane_outputs(py::handle out, const std::vector<ssize> &shape) {
  std::vector<py::array> planes;
  if (out.is_none()) {
    for (int i = 0; i < 3; ++i) planes.push_back(new_array<float>(shape));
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

// Band b of `bands` equal shares of n units: [first, end).
std::pair<long long, long long> share(long long n, int b, int bands) {
  const auto at = [&](int k) {
    return static_cast<long long>(static_cast<unsigned __int128>(n) * k / bands);
  };
  return {at(b), at(b + 1)};
}

// Pixels c0 .. c1 - 1 of row r: runs of at most INT_MAX pixels.
void ycrcb_run(const Layout &in, const Layout o[3], ssize r, ssize c0, ssize c1) {
  for (ssize c = c0; c < c1;) {
    const int n = static_cast<int>(std::min<ssize>(c1 - c, INT_MAX));
    rgb2ycrcb(reinterpret_cast<const u8 *>(in.data + r * in.stride) + 3 * c, n,
              reinterpret_cast<float *>(o[0].data + r * o[0].stride) + c,
              reinterpret_cast<float *>(o[1].data + r * o[1].stride) + c,
              reinterpret_cast<float *>(o[2].data + r * o[2].stride) + c);
    c += n;
  }
}

// Pixel runs of a band are cut at multiples of 16 pixels: no 64-byte line
// of a float plane is written by two threads.
constexpr ssize kRunUnit = 16;

py::tuple py_rgb2ycrcb(py::handle rgb_obj, py::handle out, py::handle threads_obj) {
  const int threads = threads_arg(threads_obj);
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
  // All packed: one run of every pixel, cut into bands of pixels.
  // Otherwise one run per row, bands of rows.
  const ssize rows = packed ? (in.count() ? 1 : 0) : in.rows;
  const ssize width = packed ? in.count() : in.width;
  const long long units = packed ? (width + kRunUnit - 1) / kRunUnit : rows;
  const int bands = band_count(threads, in.count(), units);
  {
    WithoutGil nogil(in.count() >= kGilFreeConvertPixels);
    for_each_band(bands, bands, [&](int b) {
      const auto [a, e] = share(units, b, bands);
      if (packed) {
        if (rows) ycrcb_run(in, o, 0, a * kRunUnit, std::min<ssize>(e * kRunUnit, width));
      } else {
        for (ssize r = a; r < e; ++r) ycrcb_run(in, o, r, 0, width);
      }
    });
  }
  return py::make_tuple(planes[0], planes[1], planes[2]);
}

py::array py_ycrcb2rgb(py::handle y_obj, py::handle cr_obj, py::handle cb_obj, py::handle out,
                       py::handle threads_obj) {
  const int threads = threads_arg(threads_obj);
  const char *names[3] = {"y", "cr", "cb"};
  py::array in[3] = {require_array<float>(y_obj, "y"), require_array<float>(cr_obj, "cr"),
                     require_array<float>(cb_obj, "cb")};
  if (in[0].ndim() != 2)
    throw py::value_error("y must have shape (height, width), got " + shape_text(in[0]));
  const std::vector<ssize> plane{in[0].shape(0), in[0].shape(1)};
  for (int i = 1; i < 3; ++i) check_shape(in[i], plane, names[i], ", the shape of y");
  const int height = dimension(plane[0], "height"), width = dimension(plane[1], "width");
  py::array rgb = out.is_none() ? py::array(new_array<u8>(image_shape(height, width)))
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
  const int bands = band_count(threads, lo.count(), height);
  {
    WithoutGil nogil(lo.count() >= kGilFreeConvertPixels);
    for_each_band(bands, bands, [&](int b) {
      const auto [a, e] = share(height, b, bands);
      if (lo.packed()) {
        ycrcb2rgb(t[0].data() + a, t[1].data() + a, t[2].data() + a, static_cast<int>(e - a), width,
                  reinterpret_cast<u8 *>(lo.data + a * lo.stride));
      } else {
        for (long long r = a; r < e; ++r)
          ycrcb2rgb(t[0].data() + r, t[1].data() + r, t[2].data() + r, 1, width,
                    reinterpret_cast<u8 *>(lo.data + r * lo.stride));
      }
    });
  }
  return rgb;
}

// Exact sums of the R, G and B bytes of n pixels. Groups of 16 pixels add
// into 48 lanes (byte k of a group is channel k % 3), which the compiler
// vectorises: 16-bit lanes for 256 groups (256 * 255 fits), then 32-bit
// ones for 4096 of those, then the 64-bit sums.
void add_channel_sums(const u8 *p, ssize n, std::uint64_t sums[3]) {
  constexpr int kLanes = 48;
  constexpr ssize kNarrow = 256, kWide = 4096;
  std::uint32_t wide[kLanes] = {};
  ssize i = 0, narrow_runs = 0;
  while (n - i >= kLanes / 3) {
    std::uint16_t lane[kLanes] = {};
    const ssize groups = std::min((n - i) / (kLanes / 3), kNarrow);
    for (ssize g = 0; g < groups; ++g, p += kLanes)
      for (int k = 0; k < kLanes; ++k) lane[k] = static_cast<std::uint16_t>(lane[k] + p[k]);
    for (int k = 0; k < kLanes; ++k) wide[k] += lane[k];
    i += groups * (kLanes / 3);
    if (++narrow_runs == kWide) {
      for (int k = 0; k < kLanes; ++k) sums[k % 3] += std::exchange(wide[k], 0);
      narrow_runs = 0;
    }
  }
  for (int k = 0; k < kLanes; ++k) sums[k % 3] += wide[k];
  for (; i < n; ++i, p += 3)
    for (int c = 0; c < 3; ++c) sums[c] += p[c];
}

py::tuple py_rgb2ycrcb_wm(py::handle rgb_obj, py::handle out, py::handle threads_obj) {
  const int threads = threads_arg(threads_obj);
  py::array rgb = require_image(rgb_obj, "rgb", false);
  const int height = dimension(rgb.shape(0), "height"), width = dimension(rgb.shape(1), "width");
  std::vector<py::array> planes = plane_outputs(out, {height, width});
  const Layout in = packed_input(rgb, 3);
  Layout o[3];
  plane_layouts(planes, rgb, in, o);
  double means[3];
  // Bands of pixel runs where the planes are packed, else of rows.
  const bool packed = o[0].packed() && o[1].packed() && o[2].packed();
  const ssize pixels = in.count();
  const long long units = packed ? (pixels + kRunUnit - 1) / kRunUnit : height;
  const int bands = band_count(threads, pixels, units);
  if (pixels == 0) {
    // No pixel: the C function touches no buffer, so it needs no rows.
    rgb2ycrcb_wm(nullptr, 0, 0, nullptr, &means[0], nullptr, &means[1], nullptr, &means[2]);
  } else if (bands == 1) {
    std::vector<float *> t[3] = {row_table(o[0]), row_table(o[1]), row_table(o[2])};
    WithoutGil nogil(pixels >= kGilFreeConvertPixels);
    rgb2ycrcb_wm(reinterpret_cast<const u8 *>(in.data), height, width, t[0].data(), &means[0],
                 t[1].data(), &means[1], t[2].data(), &means[2]);
  } else {
    // Bands converted as rgb2ycrcb does, each adding up its bytes; integer
    // sums are exact in any order, so the totals and the means made from
    // them are the whole-image call's. A band goes in pieces of 2^18
    // pixels: runs long enough for the library's large-frame stores, whose
    // 768 KiB of input the sums then read again from the cache.
    constexpr ssize kPiece = ssize{1} << 18;
    std::vector<std::uint64_t> sums(3 * static_cast<size_t>(bands), 0);
    {
      WithoutGil nogil(pixels >= kGilFreeConvertPixels);
      for_each_band(bands, bands, [&](int b) {
        std::uint64_t *band_sums = &sums[3 * static_cast<size_t>(b)];
        const auto [a, e] = share(units, b, bands);
        if (packed) {
          const ssize end = std::min<ssize>(e * kRunUnit, pixels);
          for (ssize c = a * kRunUnit; c < end; c += kPiece) {
            const ssize n = std::min(kPiece, end - c);
            ycrcb_run(in, o, 0, c, c + n);
            add_channel_sums(reinterpret_cast<const u8 *>(in.data) + 3 * c, n, band_sums);
          }
        } else {
          for (long long r = a; r < e; ++r) {
            ycrcb_run(in, o, r, 0, width);
            add_channel_sums(reinterpret_cast<const u8 *>(in.data + r * in.stride), width,
                             band_sums);
          }
        }
      });
    }
    std::uint64_t total[3] = {0, 0, 0};
    for (int b = 0; b < bands; ++b)
      for (int c = 0; c < 3; ++c) total[c] += sums[3 * static_cast<size_t>(b) + c];
    // The library's own rule for means from sums (rgb_model.h).
    const auto m = pixkit::detail::means_of_sums(total[0], total[1], total[2],
                                                 static_cast<std::uint64_t>(in.count()));
    means[0] = m.y;
    means[1] = m.cr;
    means[2] = m.cb;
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

// A new packed 4:2:0 buffer: the floats rgb2yuv leaves alone set to 0
// here, the others left for the bands to write first (their pages are
// then first touched by the thread that converts them).
py::array new_yuv(int height, int width) {
  py::array_t<float> a = new_array<float>({yuv_length(height, width)});
  float *f = a.mutable_data();
  const size_t n = static_cast<size_t>(a.size());
  if (height < 2 || width < 2) {
    std::fill(f, f + n, 0.0f);
    return a;
  }
  const size_t w = static_cast<size_t>(width), rows = static_cast<size_t>(height / 2) * 2;
  if (width % 2)
    for (size_t r = 0; r < rows; ++r) f[r * w + w - 1] = 0.0f;
  if (height % 2) std::fill(f + rows * w, f + rows * w + w, 0.0f);
  const size_t blocks = (rows / 2) * (w / 2);
  const size_t cr = pixkit_yuv420_cr_offset(height, width),
               cb = pixkit_yuv420_cb_offset(height, width);
  std::fill(f + cr + blocks, f + cb, 0.0f);
  std::fill(f + cb + blocks, f + n, 0.0f);
  return a;
}

// A new (height, width, 3) image: the bytes yuv2rgb leaves alone set to 0.
py::array new_rgb(int height, int width) {
  py::array_t<u8> a = new_array<u8>(image_shape(height, width));
  u8 *p = a.mutable_data();
  const size_t n = static_cast<size_t>(a.size());
  if (height < 2 || width < 2) {
    std::memset(p, 0, n);
    return a;
  }
  const size_t row = 3 * static_cast<size_t>(width), rows = static_cast<size_t>(height / 2) * 2;
  if (width % 2)
    for (size_t r = 0; r < rows; ++r) std::memset(p + r * row + row - 3, 0, 3);
  if (height % 2) std::memset(p + rows * row, 0, row);
  return a;
}

py::array py_rgb2yuv(py::handle rgb_obj, py::handle out, py::handle threads_obj) {
  const int threads = threads_arg(threads_obj);
  py::array rgb = require_image(rgb_obj, "rgb", false);
  const int height = dimension(rgb.shape(0), "height"), width = dimension(rgb.shape(1), "width");
  py::array yuv = out.is_none() ? new_yuv(height, width) : require_output<float>(out, "out");
  const Layout lo = yuv_output(yuv, height, width, "out");
  const Layout in = packed_input(rgb, 3);
  check_apart(yuv, lo, "out", rgb, in, "rgb");
  if (lo.count()) {
    const int bands = band_count(threads, in.count(), height / 2);
    WithoutGil nogil(in.count() >= kGilFreeConvertPixels);
    for_each_band(bands, bands, [&](int b) {
      const auto [a, e] = share(height / 2, b, bands);
      rgb2yuv_rows(reinterpret_cast<const u8 *>(in.data), height, width,
                   reinterpret_cast<float *>(lo.data), static_cast<int>(a),
                   static_cast<int>(e - a));
    });
  }
  return yuv;
}

py::array py_yuv2rgb(py::handle yuv_obj, py::handle height_arg, py::handle width_arg,
                     py::handle out, py::handle threads_obj) {
  const int threads = threads_arg(threads_obj);
  py::array yuv = require_array<float>(yuv_obj, "yuv");
  const int height = int_arg(height_arg, "height", IntArg::size),
            width = int_arg(width_arg, "width", IntArg::size);
  const Layout in = yuv_input(yuv, height, width);
  py::array rgb = out.is_none() ? new_rgb(height, width) : require_image(out, "out", true);
  check_shape(rgb, image_shape(height, width), "out", ", (height, width, 3)");
  const Layout lo = output_layout(rgb, 3, "out", true);
  check_apart(rgb, lo, "out", yuv, in, "yuv");
  if (lo.count()) {
    const int bands = band_count(threads, lo.count(), height / 2);
    WithoutGil nogil(lo.count() >= kGilFreeConvertPixels);
    for_each_band(bands, bands, [&](int b) {
      const auto [a, e] = share(height / 2, b, bands);
      yuv2rgb_rows(reinterpret_cast<const float *>(in.data), height, width,
                   reinterpret_cast<u8 *>(lo.data), static_cast<int>(a), static_cast<int>(e - a));
    });
  }
  return rgb;
}

// Block rows first .. first + count - 1 clipped to 0 .. height/2 - 1, for
// any ints: the end is summed as Python ints, and both ends are clipped
// before they become C ints; empty when nothing is left.
std::pair<int, int> block_range(py::handle first_obj, py::handle count_obj, int height) {
  const py::int_ first = index_arg(first_obj, "first"), count = index_arg(count_obj, "count");
  const long long blocks = height / 2;
  const long long a = std::clamp(clamped(first), 0LL, blocks);
  const long long e = std::clamp(clamped(py::int_(first + count)), 0LL, blocks);
  if (e <= a) return {0, 0};
  return {static_cast<int>(a), static_cast<int>(e - a)};
}

void py_rgb2yuv_rows(py::handle rgb_obj, py::handle yuv_obj, py::handle first, py::handle count) {
  py::array rgb = require_image(rgb_obj, "rgb", false);
  const int height = dimension(rgb.shape(0), "height"), width = dimension(rgb.shape(1), "width");
  py::array yuv = require_output<float>(yuv_obj, "yuv");
  const Layout lo = yuv_output(yuv, height, width, "yuv");
  const Layout in = packed_input(rgb, 3);
  check_apart(yuv, lo, "yuv", rgb, in, "rgb");
  const auto [a, n] = block_range(first, count, height);
  if (n == 0 || width < 2) return;
  WithoutGil nogil(2LL * n * width >= kGilFreeConvertPixels);
  rgb2yuv_rows(reinterpret_cast<const u8 *>(in.data), height, width,
               reinterpret_cast<float *>(lo.data), a, n);
}

void py_yuv2rgb_rows(py::handle yuv_obj, py::handle rgb_obj, py::handle first, py::handle count) {
  py::array rgb = require_image(rgb_obj, "rgb", true);
  const int height = dimension(rgb.shape(0), "height"), width = dimension(rgb.shape(1), "width");
  py::array yuv = require_array<float>(yuv_obj, "yuv");
  const Layout in = yuv_input(yuv, height, width);
  const Layout lo = output_layout(rgb, 3, "rgb", true);
  check_apart(rgb, lo, "rgb", yuv, in, "yuv");
  const auto [a, n] = block_range(first, count, height);
  if (n == 0 || width < 2) return;
  WithoutGil nogil(2LL * n * width >= kGilFreeConvertPixels);
  yuv2rgb_rows(reinterpret_cast<const float *>(in.data), height, width,
               reinterpret_cast<u8 *>(lo.data), a, n);
}

}  // namespace

void bind_conversions(py::module_ &m) {
  m.def("rgb2ycrcb", &py_rgb2ycrcb, py::arg("rgb"), py::arg("out") = py::none(),
        py::arg("threads") = py::none(),
        R"(rgb2ycrcb(rgb, out=None, threads=None) -> (y, cr, cb)

Luma and colour differences of every pixel of an RGB image.

rgb: uint8 array whose last axis holds R, G, B (any leading shape).
Returns three float32 arrays of shape rgb.shape[:-1]:
  y  = float((0.299 R + 0.587 G) + 0.114 B)   (sums in double, rounded once)
  cr = R - y,  cb = B - y                     (in float32)
out: optional (y, cr, cb) float32 arrays of that shape, written and
returned; their rows may lie at any stride (elements of a row contiguous).
Bit-identical to the C function rgb2ycrcb.
threads: as for every conversion (see set_num_threads); None for the
process's setting, 1 for the calling thread alone. The bits are the same
for every number of threads.)");

  m.def("ycrcb2rgb", &py_ycrcb2rgb, py::arg("y"), py::arg("cr"), py::arg("cb"),
        py::arg("out") = py::none(), py::arg("threads") = py::none(),
        R"(ycrcb2rgb(y, cr, cb, out=None, threads=None) -> rgb

RGB image from luma and colour-difference planes.

y, cr, cb: float32 arrays of one shape (height, width); rows at any stride.
Returns a (height, width, 3) uint8 array: R and B from the float sums
y + cr and y + cb, G from ((y - 0.299 R) - 0.114 B) / 0.587 in double using
the R and B bytes; each channel + 0.5, truncated, limited to 0..255 (NaN and
+inf give 255, -inf gives 0).
out: optional (height, width, 3) uint8 array with contiguous rows.
Bit-identical to the C function ycrcb2rgb.
threads: as for every conversion (see set_num_threads); None for the
process's setting, 1 for the calling thread alone. The bits are the same
for every number of threads.)");

  m.def("rgb2ycrcb_wm", &py_rgb2ycrcb_wm, py::arg("rgb"), py::arg("out") = py::none(),
        py::arg("threads") = py::none(),
        R"(rgb2ycrcb_wm(rgb, out=None, threads=None) -> (y, cr, cb, means)

As rgb2ycrcb for a (height, width, 3) uint8 image, with the means.

means: (Y mean, Cr mean, Cb mean) as Python floats, from exact integer sums
of R, G and B over the N pixels: ym = ((0.299 SR + 0.587 SG) + 0.114 SB) / N,
crm = SR / N - ym, cbm = SB / N - ym. NaN for an empty image.
out: optional (y, cr, cb) float32 (height, width) arrays, rows at any stride.
A non-C-contiguous rgb is copied first. Bit-identical to rgb2ycrcb_wm in C.
threads: as for every conversion (see set_num_threads); None for the
process's setting, 1 for the calling thread alone. The bits are the same
for every number of threads.)");

  m.def("rgb2yuv", &py_rgb2yuv, py::arg("rgb"), py::arg("out") = py::none(),
        py::arg("threads") = py::none(),
        R"(rgb2yuv(rgb, out=None, threads=None) -> yuv

Packed 4:2:0 buffer of a (height, width, 3) uint8 image.

Returns a 1-D float32 array of N + 2 * (N // 4) floats, N = height * width:
the Y of every pixel (row by row), then Cr and then Cb of every whole 2x2
block, taken from its top-left pixel (see yuv420_planes). With an odd height
the last row, with an odd width the last column, is not converted; floats
not written are 0 in a new buffer and keep their contents in out.
out: optional 1-D C-contiguous float32 array of that length.
A non-C-contiguous rgb is copied first. Bit-identical to rgb2yuv in C.
threads: as for every conversion (see set_num_threads); None for the
process's setting, 1 for the calling thread alone. The bits are the same
for every number of threads.)");

  m.def("yuv2rgb", &py_yuv2rgb, py::arg("yuv"), py::arg("height"), py::arg("width"),
        py::arg("out") = py::none(), py::arg("threads") = py::none(),
        R"(yuv2rgb(yuv, height, width, out=None, threads=None) -> rgb

RGB image from a packed 4:2:0 buffer laid out as by rgb2yuv.

yuv: 1-D float32 array of N + 2 * (N // 4) floats for height x width.
Returns a (height, width, 3) uint8 array; every pixel from its own Y and the
Cr, Cb of its 2x2 block, with the byte rule of ycrcb2rgb. Pixels outside
whole 2x2 blocks (the last row of an odd height, the last column of an odd
width) are 0 in a new array and untouched in out.
out: optional C-contiguous (height, width, 3) uint8 array.
Bit-identical to yuv2rgb in C.
threads: as for every conversion (see set_num_threads); None for the
process's setting, 1 for the calling thread alone. The bits are the same
for every number of threads.)");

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
}

}  // namespace pixkit_py
