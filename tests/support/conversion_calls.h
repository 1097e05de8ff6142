// How each conversion of the list (PIXKIT_CONVERSIONS) is called: one entry
// per conversion, taking its arguments from one set of operands that every
// harness lays out its own way (the tests' fixed inputs, the benchmark's
// frames, null pointers for the empty cases). The tests and the benchmark
// read this one table, so a conversion added to the list needs its entry
// here, or neither compiles.
#ifndef PIXKIT_TESTS_CONVERSION_CALLS_H
#define PIXKIT_TESTS_CONVERSION_CALLS_H

#include <climits>
#include <cstddef>

#include "rgb_conversions.h"

namespace pixkit::calls {

// Everything a conversion may read or write; each reads the fields it takes.
struct Operands {
  int height = 0, width = 0;       // rgb2ycrcb converts height * width pixels as one run
  int first = 0, count = INT_MAX;  // the block-row functions' range
  const unsigned char *rgb = nullptr;
  float *const *y_in = nullptr, *const *cr_in = nullptr, *const *cb_in = nullptr;  // row tables
  const float *yuv_in = nullptr;
  float *y = nullptr, *cr = nullptr, *cb = nullptr;  // whole planes
  float *const *y_rows = nullptr, *const *cr_rows = nullptr, *const *cb_rows = nullptr;
  double *y_mean = nullptr, *cr_mean = nullptr, *cb_mean = nullptr;
  float *yuv = nullptr;
  unsigned char *rgb_out = nullptr;

  int pixels() const { return static_cast<int>(static_cast<long long>(height) * width); }
};

// What a conversion writes, so that a harness collects just that.
enum Output : unsigned {
  kPlanes = 1,  // y, cr, cb (whole or through the row tables)
  kMeans = 2,   // y_mean, cr_mean, cb_mean
  kYuv = 4,     // yuv
  kRgbOut = 8,  // rgb_out
};

struct Entry {
  // The conversion through its public symbol when `set` is null, else with
  // the kernel table `set`.
  int (*call)(const detail::KernelTable *set, const Operands &o);
  unsigned outputs;
  bool block_rows;  // a range of block rows: first, count
};

namespace entry {
using detail::KernelTable;
inline constexpr Entry rgb2ycrcb{[](const KernelTable *k, const Operands &o) {
                                   return call::rgb2ycrcb(k, o.rgb, o.pixels(), o.y, o.cr, o.cb);
                                 },
                                 kPlanes, false};
inline constexpr Entry ycrcb2rgb{[](const KernelTable *k, const Operands &o) {
                                   return call::ycrcb2rgb(k, o.y_in, o.cr_in, o.cb_in, o.height,
                                                          o.width, o.rgb_out);
                                 },
                                 kRgbOut, false};
inline constexpr Entry rgb2ycrcb_wm{[](const KernelTable *k, const Operands &o) {
                                      return call::rgb2ycrcb_wm(k, o.rgb, o.height, o.width,
                                                                o.y_rows, o.y_mean, o.cr_rows,
                                                                o.cr_mean, o.cb_rows, o.cb_mean);
                                    },
                                    kPlanes | kMeans, false};
inline constexpr Entry rgb2yuv{[](const KernelTable *k, const Operands &o) {
                                 return call::rgb2yuv(k, o.rgb, o.height, o.width, o.yuv);
                               },
                               kYuv, false};
inline constexpr Entry yuv2rgb{[](const KernelTable *k, const Operands &o) {
                                 return call::yuv2rgb(k, o.yuv_in, o.height, o.width, o.rgb_out);
                               },
                               kRgbOut, false};
inline constexpr Entry rgb2yuv_rows{[](const KernelTable *k, const Operands &o) {
                                      return call::rgb2yuv_rows(k, o.rgb, o.height, o.width, o.yuv,
                                                                o.first, o.count);
                                    },
                                    kYuv, true};
inline constexpr Entry yuv2rgb_rows{[](const KernelTable *k, const Operands &o) {
                                      return call::yuv2rgb_rows(k, o.yuv_in, o.height, o.width,
                                                                o.rgb_out, o.first, o.count);
                                    },
                                    kRgbOut, true};
}  // namespace entry

#define PIXKIT_CALL_ENTRY(fn) entry::fn,
inline constexpr Entry kEntries[] = {PIXKIT_CONVERSIONS(PIXKIT_CALL_ENTRY)};
#undef PIXKIT_CALL_ENTRY

constexpr const Entry &entry_of(detail::Conversion c) {
  return kEntries[static_cast<std::size_t>(c)];
}

}  // namespace pixkit::calls

#endif  // PIXKIT_TESTS_CONVERSION_CALLS_H
