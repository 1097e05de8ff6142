// The kernel table of a set whose kernels are the walks alone (the SSE and
// NEON sets): forward over Ops (rgb_walk_forward.h; a block row as its two
// rows), reverse over Set (rgb_walk_reverse.h).
//
// Included by files compiled for wider instruction sets: everything here is
// a template or has internal linkage (see rgb_model.h).
#ifndef PIXKIT_RGB_WALK_TABLE_H
#define PIXKIT_RGB_WALK_TABLE_H

#include "rgb_kernels.h"
#include "rgb_walk_forward.h"
#include "rgb_walk_reverse.h"

namespace pixkit::detail {
namespace {

template <class Ops, class Set>
constexpr KernelTable walk_table(const char *name) {
  return {.name = name,
          .to_ycc = to_ycc_walk<Ops>,
          .to_ycc_sums = to_ycc_sums_walk<Ops>,
          .to_ycc420_rows = ycc420_rows_by_row<to_ycc420_walk<Ops>, to_y_walk<Ops>>,
          .from_ycc = from_ycc_walk<Set>,
          .from_ycc420 = from_ycc420_walk<Set>};
}

}  // namespace
}  // namespace pixkit::detail

#endif  // PIXKIT_RGB_WALK_TABLE_H
