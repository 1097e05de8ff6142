// Runs every colour conversion of the list (PIXKIT_CONVERSIONS) once on
// fixed inputs and returns all their output bytes: through the public
// functions, or through the entry code with an explicit kernel set.
// Comparing two runs compares every result. How each is called comes from
// the table of conversion calls (conversion_calls.h).
#ifndef PIXKIT_TESTS_CONVERSIONS_H
#define PIXKIT_TESTS_CONVERSIONS_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "pixkit.h"
#include "rgb_conversions.h"
#include "support/adversarial.h"
#include "support/conversion_calls.h"
#include "support/fp_env.h"
#include "support/images.h"

namespace pixkit::test {

// The inputs for an h x w image: random bytes, and three planes holding
// every special float (see adversarial.h), so h * w >= 10. Made in the
// default floating-point environment whatever the caller has set, so that
// every run sees the same inputs.
struct HarnessInputs {
  HarnessInputs(int h, int w) : h(h), w(w), n(static_cast<std::size_t>(h) * w) {
    const DefaultFpScope fp;
    rgb = random_bytes(3 * n, 3);
    planes = every_special_float(3 * n, 4);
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

// One conversion on the inputs, its outputs pre-filled so that an element
// left unwritten shows too; the block-row functions one block row per call
// from the last.
inline void run_conversion(HarnessRun &run, const calls::Entry &e) {
  const HarnessInputs &in = run.in;
  float *planes = const_cast<float *>(in.planes.data());
  const auto y_in = row_table(planes, in.h, in.w), cr_in = row_table(planes + in.n, in.h, in.w),
             cb_in = row_table(planes + 2 * in.n, in.h, in.w);
  std::vector<float> y(in.n, 5.0f), cr(in.n, 5.0f), cb(in.n, 5.0f);
  const auto yr = row_table(y.data(), in.h, in.w), crr = row_table(cr.data(), in.h, in.w),
             cbr = row_table(cb.data(), in.h, in.w);
  double m[3];
  std::vector<float> yuv(in.n * 3 / 2 + 8, 5.0f);
  std::vector<unsigned char> img(3 * in.n, 9);
  calls::Operands o{.height = in.h,
                    .width = in.w,
                    .rgb = in.rgb.data(),
                    .y_in = y_in.data(),
                    .cr_in = cr_in.data(),
                    .cb_in = cb_in.data(),
                    .yuv_in = in.planes.data(),
                    .y = y.data(),
                    .cr = cr.data(),
                    .cb = cb.data(),
                    .y_rows = yr.data(),
                    .cr_rows = crr.data(),
                    .cb_rows = cbr.data(),
                    .y_mean = &m[0],
                    .cr_mean = &m[1],
                    .cb_mean = &m[2],
                    .yuv = yuv.data(),
                    .rgb_out = img.data()};
  if (e.block_rows) {
    for (o.first = in.h / 2 - 1, o.count = 1; o.first >= 0; --o.first) {
      e.call(run.set, o);
      run.called();
    }
  } else {
    e.call(run.set, o);
    run.called();
  }
  if (e.outputs & calls::kPlanes) {
    run.append(y);
    run.append(cr);
    run.append(cb);
  }
  if (e.outputs & calls::kMeans) run.append(m, sizeof m);
  if (e.outputs & calls::kYuv) run.append(yuv);
  if (e.outputs & calls::kRgbOut) run.append(img);
}

// `set` null: the public functions. `after(after_arg)` runs after every call.
inline std::vector<unsigned char> run_every_conversion(const detail::KernelTable *set,
                                                       const HarnessInputs &in,
                                                       void (*after)(void *) = nullptr,
                                                       void *after_arg = nullptr) {
  HarnessRun run{set, in, after, after_arg, {}};
  for (const calls::Entry &e : calls::kEntries) run_conversion(run, e);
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
