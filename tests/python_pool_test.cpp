// The Python binding's pool of worker threads (python/src/pool.h), which is
// plain C++: every band run exactly once, whatever the bands and threads,
// with the bands' stores visible to the caller, and calls from several
// threads at once (one gets the workers, the others run alone). The thread
// sanitizer build runs these too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "../python/src/pool.h"

namespace {

using pixkit_py::for_each_band;

// Each band writes its own slots, plainly (no atomics): the caller reads
// them after the call, so the pool must publish them.
void check_call(int bands, int threads, int round) {
  std::vector<int> hits(static_cast<size_t>(bands) * 64, 0);
  for_each_band(bands, threads, [&](int b) {
    for (int i = 0; i < 64; ++i) hits[static_cast<size_t>(b) * 64 + i] += round + i;
  });
  for (int b = 0; b < bands; ++b)
    for (int i = 0; i < 64; ++i)
      ASSERT_EQ(hits[static_cast<size_t>(b) * 64 + i], round + i)
          << "band " << b << " of " << bands << " on " << threads << " threads";
}

TEST(PythonPool, EveryBandOnceForAnyBandsAndThreads) {
  int round = 0;
  for (int threads : {1, 2, 3, 4, 7, 16})
    for (int bands : {0, 1, 2, 3, 5, 8, 16, 17, 40}) check_call(bands, threads, ++round);
}

TEST(PythonPool, CallsInALoopAndFewerThreadsThanBefore) {
  for (int round = 0; round < 2000; ++round) check_call(1 + round % 9, 1 + round % 6, round);
}

TEST(PythonPool, CallersOnSeveralThreadsAtOnce) {
  std::atomic<int> failures{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 6; ++c)
    callers.emplace_back([c, &failures] {
      for (int round = 0; round < 300; ++round) {
        const int bands = 2 + (round + c) % 7;
        std::vector<int> hits(static_cast<size_t>(bands), 0);
        for_each_band(bands, 4, [&](int b) { hits[static_cast<size_t>(b)] += b + c; });
        for (int b = 0; b < bands; ++b)
          if (hits[static_cast<size_t>(b)] != b + c) ++failures;
      }
    });
  for (auto &t : callers) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(PythonPool, AffinityGivesAtLeastOneCpu) {
  EXPECT_GE(pixkit_py::affinity_cpus(), 1);
  EXPECT_LE(pixkit_py::affinity_cpus(), static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace
