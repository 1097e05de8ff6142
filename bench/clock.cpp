#include "clock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace bench {
namespace {

constexpr int kAddsPerRound = 200;

// kAddsPerRound additions, each waiting for the one before: the loop
// counter and branch run beside the chain, so a round takes kAddsPerRound
// cycles.
bool add_chain(std::uint64_t rounds, std::uint64_t &x) {
#if defined(__x86_64__) || defined(__i386__)
  for (std::uint64_t i = 0; i < rounds; ++i)
    asm volatile(".rept 200\n\tadd $1, %0\n\t.endr" : "+r"(x));
  return true;
#elif defined(__aarch64__)
  for (std::uint64_t i = 0; i < rounds; ++i)
    asm volatile(".rept 200\n\tadd %0, %0, #1\n\t.endr" : "+r"(x));
  return true;
#else
  (void)rounds;
  (void)x;
  return false;
#endif
}

}  // namespace

double measured_mhz() {
  using clock = std::chrono::steady_clock;
  std::uint64_t x = 0;
  // About 50 ms of work first, so that the core has left any idle clock.
  if (!add_chain(1000000, x)) return 0.0;
  double best = 0.0;
  for (int trial = 0; trial < 9; ++trial) {
    constexpr std::uint64_t kRounds = 100000;
    const auto start = clock::now();
    add_chain(kRounds, x);
    const std::chrono::duration<double, std::micro> us = clock::now() - start;
    // The fastest trial is the one least disturbed by other work.
    best = std::max(best, kRounds * kAddsPerRound / us.count());
  }
  return best;
}

}  // namespace bench
