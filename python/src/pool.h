// The binding's pool of worker threads: a conversion cut into bands runs
// them on the calling thread and on workers that wait for bands between
// calls. Plain C++ and pthreads, no Python: the workers never take the GIL
// or touch a Python object, so the interpreter's exit never waits for them
// and they never wait for it.
//
// Created when a call first wants more than one thread, grown to the most
// threads a call has asked for, never shrunk, never joined: after a call
// the workers look for the next one for 100 microseconds (calls in a loop
// find them awake), then sleep on a condition variable; they end with the
// process. The caller takes bands too, and returns once every band is
// done, whether or not each worker woke up in time. One call uses
// the workers at a time; a call that finds them busy (another Python
// thread converting) runs its bands on its own thread, so concurrent calls
// never add up to more threads than the largest asked for plus the callers.
// After fork() the child has none of the parent's workers: it forgets the
// parent's pool and makes its own when first needed.
#pragma once

#include <type_traits>

namespace pixkit_py {

// The CPUs this thread may run on (its affinity mask), at least 1.
int affinity_cpus();

// The most bands of one call: the pool's claim word holds the band count
// in 16 bits.
constexpr int kMostBands = 4096;

// Runs task(ctx, b) once for each band b in 0 .. bands - 1, on the calling
// thread and at most threads - 1 workers (on the calling thread alone for
// more than kMostBands bands), and returns when all are done (their stores
// visible to the caller). Bands are handed out in order to
// whichever thread is free, so the caller must make every band's result
// independent of the thread that runs it.
void run_bands(int bands, int threads, void (*task)(void *, int), void *ctx);

template <class F>
void for_each_band(int bands, int threads, F &&f) {
  if (bands <= 1 || threads <= 1) {
    for (int b = 0; b < bands; ++b) f(b);
    return;
  }
  using Fn = std::remove_reference_t<F>;
  run_bands(
      bands, threads, [](void *c, int b) { (*static_cast<Fn *>(c))(b); },
      const_cast<void *>(static_cast<const void *>(&f)));
}

}  // namespace pixkit_py
