// Runs every colour conversion of the list (PIXKIT_CONVERSIONS) once on
// fixed inputs and returns all their output bytes: through the public
// functions, or through the entry code with an explicit kernel set.
// Comparing two runs compares every result. A conversion added to the list
// needs its run_<name> here, or this does not compile.
#ifndef PIXKIT_TESTS_CONVERSIONS_H
#define PIXKIT_TESTS_CONVERSIONS_H

#include <algorithm>
#include <cfenv>
#include <cstddef>
#include <cstring>
#include <vector>
#if defined(_WIN32) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "pixkit.h"
#include "rgb_conversions.h"
#include "support/adversarial.h"
#include "support/images.h"

namespace pixkit::test {

// The inputs for an h x w image: random bytes, and three planes holding
// every special float (see adversarial.h), so h * w >= 10. Made in the
// default floating-point environment whatever the caller has set, so that
// every run sees the same inputs.
struct HarnessInputs {
  HarnessInputs(int h, int w) : h(h), w(w), n(static_cast<std::size_t>(h) * w) {
    std::fenv_t env;
    std::feholdexcept(&env);  // saves the environment, masks every trap
#if defined(_WIN32) && defined(__x86_64__)
    // MinGW's feholdexcept leaves the trap masks of MXCSR as they were.
    const unsigned mxcsr = _mm_getcsr();
    _mm_setcsr(mxcsr | 0x1F80u);
#endif
    std::fesetround(FE_TONEAREST);
    rgb = random_bytes(3 * n, 3);
    planes = every_special_float(3 * n, 4);
#if defined(_WIN32) && defined(__x86_64__)
    _mm_setcsr(mxcsr);
#endif
    std::fesetenv(&env);
  }
  int h, w;
  std::size_t n;
  std::vector<unsigned char> rgb;
  std::vector<float> planes;  // Y, Cr, Cb of n floats each
  const float *plane(int i) const { return planes.data() + i * n; }
};

// What one run collects: the output bytes, and after each call `after` (a
// test's check of its own state), if given.
struct HarnessRun {
  const detail::KernelTable *set;  // null: the public functions
  const HarnessInputs &in;
  void (*after)(void *);
  void *after_arg;
  std::vector<unsigned char> out;

  void append(const void *p, std::size_t bytes) {
    const auto *b = static_cast<const unsigned char *>(p);
    out.insert(out.end(), b, b + bytes);
  }
  template <class T>
  void append(const std::vector<T> &v) {
    append(v.data(), sizeof(T) * v.size());
  }
  void called() {
    if (after) after(after_arg);
  }
};

// Row tables over planes of h rows of w elements.
template <class T>
std::vector<T *> row_table(T *plane, int h, int w) {
  std::vector<T *> rows(static_cast<std::size_t>(h));
  for (int r = 0; r < h; ++r) rows[r] = plane + static_cast<std::size_t>(r) * w;
  return rows;
}

// Outputs are pre-filled, so that an element left unwritten shows too.
inline void run_rgb2ycrcb(HarnessRun &run) {
  const HarnessInputs &in = run.in;
  std::vector<float> y(in.n, 5.0f), cr(in.n, 5.0f), cb(in.n, 5.0f);
  call::rgb2ycrcb(run.set, in.rgb.data(), static_cast<int>(in.n), y.data(), cr.data(), cb.data());
  run.called();
  run.append(y);
  run.append(cr);
  run.append(cb);
}

inline void run_ycrcb2rgb(HarnessRun &run) {
  const HarnessInputs &in = run.in;
  float *planes = const_cast<float *>(in.planes.data());
  const auto y = row_table(planes, in.h, in.w), cr = row_table(planes + in.n, in.h, in.w),
             cb = row_table(planes + 2 * in.n, in.h, in.w);
  std::vector<unsigned char> img(3 * in.n, 9);
  call::ycrcb2rgb(run.set, y.data(), cr.data(), cb.data(), in.h, in.w, img.data());
  run.called();
  run.append(img);
}

inline void run_rgb2ycrcb_wm(HarnessRun &run) {
  const HarnessInputs &in = run.in;
  std::vector<float> y(in.n, 5.0f), cr(in.n, 5.0f), cb(in.n, 5.0f);
  const auto yr = row_table(y.data(), in.h, in.w), crr = row_table(cr.data(), in.h, in.w),
             cbr = row_table(cb.data(), in.h, in.w);
  double m[3];
  call::rgb2ycrcb_wm(run.set, in.rgb.data(), in.h, in.w, yr.data(), &m[0], crr.data(), &m[1],
                     cbr.data(), &m[2]);
  run.called();
  run.append(y);
  run.append(cr);
  run.append(cb);
  run.append(m, sizeof m);
}

inline void run_rgb2yuv(HarnessRun &run) {
  const HarnessInputs &in = run.in;
  std::vector<float> yuv(in.n * 3 / 2 + 8, 5.0f);
  call::rgb2yuv(run.set, in.rgb.data(), in.h, in.w, yuv.data());
  run.called();
  run.append(yuv);
}

inline void run_yuv2rgb(HarnessRun &run) {
  const HarnessInputs &in = run.in;
  std::vector<unsigned char> img(3 * in.n, 9);
  call::yuv2rgb(run.set, in.planes.data(), in.h, in.w, img.data());
  run.called();
  run.append(img);
}

// The block-row functions, one block row per call from the last.
inline void run_rgb2yuv_rows(HarnessRun &run) {
  const HarnessInputs &in = run.in;
  std::vector<float> yuv(in.n * 3 / 2 + 8, 5.0f);
  for (int i = in.h / 2 - 1; i >= 0; --i) {
    call::rgb2yuv_rows(run.set, in.rgb.data(), in.h, in.w, yuv.data(), i, 1);
    run.called();
  }
  run.append(yuv);
}

inline void run_yuv2rgb_rows(HarnessRun &run) {
  const HarnessInputs &in = run.in;
  std::vector<unsigned char> img(3 * in.n, 9);
  for (int i = in.h / 2 - 1; i >= 0; --i) {
    call::yuv2rgb_rows(run.set, in.planes.data(), in.h, in.w, img.data(), i, 1);
    run.called();
  }
  run.append(img);
}

// `set` null: the public functions. `after(after_arg)` runs after every call.
inline std::vector<unsigned char> run_every_conversion(const detail::KernelTable *set,
                                                       const HarnessInputs &in,
                                                       void (*after)(void *) = nullptr,
                                                       void *after_arg = nullptr) {
  HarnessRun run{set, in, after, after_arg, {}};
#define PIXKIT_RUN_CONVERSION(fn) run_##fn(run);
  PIXKIT_CONVERSIONS(PIXKIT_RUN_CONVERSION)
#undef PIXKIT_RUN_CONVERSION
  return run.out;
}

inline std::vector<unsigned char> run_every_conversion(const detail::KernelTable *set, int h,
                                                       int w) {
  return run_every_conversion(set, HarnessInputs(h, w));
}

// The image sizes the conversions are compared at: a small even one, and
// one with an odd height and a width past two of the widest vectors.
struct ImageSize {
  int h, w;
};
inline constexpr ImageSize kHarnessSizes[] = {{6, 10}, {7, 75}};

}  // namespace pixkit::test

#endif  // PIXKIT_TESTS_CONVERSIONS_H
