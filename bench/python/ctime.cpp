// pixkit_ctime: times the C functions of libpixkit.so from C++ on arrays
// made by the Python benchmark, so that the binding and the C call are
// measured on the same data in one run. Each function makes `calls`
// consecutive calls and returns the mean seconds per call; the arrays must
// be C-contiguous with the shapes the binding would take (nothing is
// checked: this is a benchmark, not an interface).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <chrono>
#include <thread>
#include <vector>

#include "pixkit.h"

namespace py = pybind11;

namespace {

using u8 = unsigned char;

template <class T>
T *ptr(py::array &a) {
  return static_cast<T *>(a.mutable_data());
}

template <class F>
double per_call(long calls, F f) {
  py::gil_scoped_release nogil;
  const auto t0 = std::chrono::steady_clock::now();
  for (long i = 0; i < calls; ++i) f();
  const std::chrono::duration<double> t = std::chrono::steady_clock::now() - t0;
  return t.count() / static_cast<double>(calls);
}

std::vector<float *> rows(py::array &plane) {
  std::vector<float *> r(static_cast<size_t>(plane.shape(0)));
  for (size_t i = 0; i < r.size(); ++i) r[i] = ptr<float>(plane) + i * plane.shape(1);
  return r;
}

// One call split into `threads` bands as examples/threads.c splits it: band
// 0 on this thread, the others on threads started for the call and joined.
template <class Band>
void in_bands(int threads, Band band) {
  std::vector<std::thread> others;
  for (int t = 1; t < threads; ++t) others.emplace_back(band, t);
  band(0);
  for (auto &t : others) t.join();
}

// Start and length of part i of n of total.
std::pair<size_t, size_t> part(size_t total, int i, int n) {
  const size_t a = total * static_cast<size_t>(i) / static_cast<size_t>(n);
  return {a, total * static_cast<size_t>(i + 1) / static_cast<size_t>(n) - a};
}

}  // namespace

PYBIND11_MODULE(pixkit_ctime, m) {
  m.def("rgb2ycrcb", [](py::array rgb, py::array y, py::array cr, py::array cb, long calls) {
    const int n = static_cast<int>(rgb.size() / 3);
    return per_call(
        calls, [&] { rgb2ycrcb(ptr<u8>(rgb), n, ptr<float>(y), ptr<float>(cr), ptr<float>(cb)); });
  });
  m.def("ycrcb2rgb", [](py::array y, py::array cr, py::array cb, py::array rgb, long calls) {
    const int h = static_cast<int>(y.shape(0)), w = static_cast<int>(y.shape(1));
    // The row tables are built once, outside the timing, as a C caller
    // with long-lived planes would.
    auto ty = rows(y), tcr = rows(cr), tcb = rows(cb);
    return per_call(calls,
                    [&] { ycrcb2rgb(ty.data(), tcr.data(), tcb.data(), h, w, ptr<u8>(rgb)); });
  });
  m.def("rgb2ycrcb_wm", [](py::array rgb, py::array y, py::array cr, py::array cb, long calls) {
    const int h = static_cast<int>(rgb.shape(0)), w = static_cast<int>(rgb.shape(1));
    auto ty = rows(y), tcr = rows(cr), tcb = rows(cb);
    double m3[3];
    return per_call(calls, [&] {
      rgb2ycrcb_wm(ptr<u8>(rgb), h, w, ty.data(), &m3[0], tcr.data(), &m3[1], tcb.data(), &m3[2]);
    });
  });
  m.def("rgb2yuv", [](py::array rgb, py::array yuv, long calls) {
    const int h = static_cast<int>(rgb.shape(0)), w = static_cast<int>(rgb.shape(1));
    return per_call(calls, [&] { rgb2yuv(ptr<u8>(rgb), h, w, ptr<float>(yuv)); });
  });
  m.def("yuv2rgb", [](py::array yuv, py::array rgb, long calls) {
    const int h = static_cast<int>(rgb.shape(0)), w = static_cast<int>(rgb.shape(1));
    return per_call(calls, [&] { yuv2rgb(ptr<float>(yuv), h, w, ptr<u8>(rgb)); });
  });

  // The same four conversions banded over `threads` threads.
  m.def("rgb2ycrcb_bands",
        [](py::array rgb, py::array y, py::array cr, py::array cb, int threads, long calls) {
          const size_t n = static_cast<size_t>(rgb.size() / 3);
          u8 *in = ptr<u8>(rgb);
          float *o[3] = {ptr<float>(y), ptr<float>(cr), ptr<float>(cb)};
          return per_call(calls, [&] {
            in_bands(threads, [&](int t) {
              const auto [a, len] = part(n, t, threads);
              rgb2ycrcb(in + 3 * a, static_cast<int>(len), o[0] + a, o[1] + a, o[2] + a);
            });
          });
        });
  m.def("ycrcb2rgb_bands",
        [](py::array y, py::array cr, py::array cb, py::array rgb, int threads, long calls) {
          const int h = static_cast<int>(y.shape(0)), w = static_cast<int>(y.shape(1));
          auto ty = rows(y), tcr = rows(cr), tcb = rows(cb);
          u8 *out = ptr<u8>(rgb);
          return per_call(calls, [&] {
            in_bands(threads, [&](int t) {
              const auto [a, len] = part(static_cast<size_t>(h), t, threads);
              ycrcb2rgb(ty.data() + a, tcr.data() + a, tcb.data() + a, static_cast<int>(len), w,
                        out + 3 * a * static_cast<size_t>(w));
            });
          });
        });
  m.def("rgb2yuv_bands", [](py::array rgb, py::array yuv, int threads, long calls) {
    const int h = static_cast<int>(rgb.shape(0)), w = static_cast<int>(rgb.shape(1));
    const u8 *in = ptr<u8>(rgb);
    float *out = ptr<float>(yuv);
    return per_call(calls, [&] {
      in_bands(threads, [&](int t) {
        const auto [a, len] = part(static_cast<size_t>(h / 2), t, threads);
        rgb2yuv_rows(in, h, w, out, static_cast<int>(a), static_cast<int>(len));
      });
    });
  });
  m.def("yuv2rgb_bands", [](py::array yuv, py::array rgb, int threads, long calls) {
    const int h = static_cast<int>(rgb.shape(0)), w = static_cast<int>(rgb.shape(1));
    const float *in = ptr<float>(yuv);
    u8 *out = ptr<u8>(rgb);
    return per_call(calls, [&] {
      in_bands(threads, [&](int t) {
        const auto [a, len] = part(static_cast<size_t>(h / 2), t, threads);
        yuv2rgb_rows(in, h, w, out, static_cast<int>(a), static_cast<int>(len));
      });
    });
  });
}
