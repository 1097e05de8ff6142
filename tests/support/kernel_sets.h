// The kernel sets as test parameters: a fixture over every compiled set,
// whose tests are named for their set (`.../avx2`, or `.../avx512_emulated`
// for a set built against emulated intrinsics) and print it by name. A
// compiled set this CPU cannot run is reported as skipped, with the reason,
// never left out.
#ifndef PIXKIT_TESTS_KERNEL_SETS_H
#define PIXKIT_TESTS_KERNEL_SETS_H

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rgb_kernel_sets.h"

namespace pixkit::detail {
// Test parameters print as the set's name.
inline void PrintTo(const KernelTable *k, std::ostream *os) { *os << k->name; }
}  // namespace pixkit::detail

namespace pixkit::test {

inline bool runnable(const detail::KernelTable &k) {
  const detail::RunnableTables list = detail::runnable_tables();
  return std::find(list.begin(), list.end(), &k) != list.end();
}

// Every compiled set, fastest first.
inline std::vector<const detail::KernelTable *> every_set() {
  std::vector<const detail::KernelTable *> sets;
  for (const detail::KernelSet &set : detail::kKernelSets) sets.push_back(set.table);
  return sets;
}

// Every compiled set but the scalar one, for the tests that compare with
// it (or the scalar one alone, where no other set is compiled).
inline std::vector<const detail::KernelTable *> vector_sets() {
  std::vector<const detail::KernelTable *> sets = every_set();
  if (sets.size() > 1) sets.pop_back();
  return sets;
}

inline std::string set_name(const testing::TestParamInfo<const detail::KernelTable *> &info) {
  return std::string(info.param->name) + (info.param == detail::kEmulatedTable ? "_emulated" : "");
}

class EverySet : public testing::TestWithParam<const detail::KernelTable *> {
 protected:
  void SetUp() override {
    if (!runnable(k()))
      GTEST_SKIP() << k().name << " is compiled but this CPU cannot run it: its tests run on a "
                   << "CPU that has it, or in a build that emulates it (tests/emulation/)";
  }
  const detail::KernelTable &k() const { return *GetParam(); }
};

}  // namespace pixkit::test

#endif  // PIXKIT_TESTS_KERNEL_SETS_H
