// The binding's worker threads (see pool.h).
#include "pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace pixkit_py {

int affinity_cpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}

namespace {

// A short pause in a spin loop.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

using Clock = std::chrono::steady_clock;

// How long a worker that finished a band looks for the next call before
// it sleeps: calls in a loop then find their workers awake, where waking a
// sleeping thread takes tens of microseconds.
constexpr auto kSpin = std::chrono::microseconds(100);

class Pool {
 public:
  // The workers, for one call at a time; false when another call holds
  // them.
  bool try_acquire() { return busy_.try_lock(); }
  void release() { busy_.unlock(); }

  // With the pool acquired: runs task(ctx, 0 .. bands - 1) on the caller
  // and `helpers` workers.
  void run(void (*task)(void *, int), void *ctx, int bands, int helpers) {
    while (workers_ < helpers && start_worker()) {
    }
    if (helpers > workers_) helpers = workers_;
    task_.store(task, std::memory_order_relaxed);
    ctx_.store(ctx, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    const std::uint64_t call = (state_.load(std::memory_order_relaxed) >> kWantedBits) + 1;
    claim_.store((call & 0xFFFFFFFF) << 32 | static_cast<std::uint64_t>(bands) << 16,
                 std::memory_order_release);
    bool sleeping;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      state_.store(call << kWantedBits | static_cast<std::uint64_t>(helpers),
                   std::memory_order_release);
      sleeping = sleepers_ > 0;
    }
    if (sleeping) wake_.notify_all();
    work_on(call);
    // The caller waits for the bands, not for the workers: a worker that
    // wakes late finds none left and never touches the call. The bands are
    // short, so the caller spins, yielding once the wait grows long.
    const auto start = Clock::now();
    for (unsigned i = 0; done_.load(std::memory_order_acquire) != bands; ++i) {
      if (i % 64 == 0 && Clock::now() - start > kSpin) {
        sched_yield();
      } else {
        relax();
      }
    }
  }

  // Workers a call may ask for (the bits of the state's count).
  static constexpr int kWantedBits = 12;
  static constexpr int kMostWorkers = (1 << kWantedBits) - 1;

 private:
  // Takes bands of call `call` until none is left. The claim word holds
  // the call's number, its band count and the next band, so a claim
  // succeeds only while that call runs, and a claimed band keeps the call
  // (its task and context) alive until the band is done.
  void work_on(std::uint64_t call) {
    const std::uint64_t tag = (call & 0xFFFFFFFF) << 32;
    std::uint64_t c = claim_.load(std::memory_order_acquire);
    for (;;) {
      const std::uint64_t next = c & 0xFFFF, bands = (c >> 16) & 0xFFFF;
      if ((c & ~std::uint64_t{0xFFFFFFFF}) != tag || next >= bands) return;
      if (!claim_.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel,
                                        std::memory_order_acquire))
        continue;
      task_.load(std::memory_order_relaxed)(ctx_.load(std::memory_order_relaxed),
                                            static_cast<int>(next));
      done_.fetch_add(1, std::memory_order_release);
      c = claim_.load(std::memory_order_acquire);
    }
  }

  struct Start {
    Pool *pool;
    int index;
    std::uint64_t state;  // when it was made: the job it is made for is later
  };

  static void *worker_main(void *arg) {
    const Start start = *static_cast<Start *>(arg);
    delete static_cast<Start *>(arg);
    start.pool->serve(start.index, start.state);
    return nullptr;
  }

  // The state holds the call's number and how many workers take part in
  // it, in one atomic: a worker reads both of the same call.
  void serve(int index, std::uint64_t seen) {
    const std::uint64_t wanted_mask = (std::uint64_t{1} << kWantedBits) - 1;
    for (;;) {
      std::uint64_t state = state_.load(std::memory_order_acquire);
      const auto start = Clock::now();
      for (unsigned i = 0; state == seen; ++i) {
        if (i % 64 == 0 && Clock::now() - start > kSpin) {
          std::unique_lock<std::mutex> lock(mutex_);
          ++sleepers_;
          wake_.wait(lock, [&] { return state_.load(std::memory_order_acquire) != seen; });
          --sleepers_;
        }
        relax();
        state = state_.load(std::memory_order_acquire);
      }
      seen = state;
      if (index < static_cast<int>(state & wanted_mask)) work_on(state >> kWantedBits);
    }
  }

  // A detached worker with every signal blocked (they go to the
  // interpreter's threads); false when the system refuses a thread.
  bool start_worker() {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto *start = new Start{this, workers_, state_.load(std::memory_order_relaxed)};
    pthread_t id;
    const bool ok = pthread_create(&id, &attr, &worker_main, start) == 0;
    if (ok) {
      ++workers_;
    } else {
      delete start;
    }
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
  }

  std::mutex busy_;  // held by the call using the workers
  int workers_ = 0;  // changed by that call only
  std::atomic<std::uint64_t> state_{0};
  std::atomic<std::uint64_t> claim_{0};
  std::atomic<void (*)(void *, int)> task_{nullptr};
  std::atomic<void *> ctx_{nullptr};
  std::atomic<int> done_{0};  // bands of the call done
  std::mutex mutex_;          // for sleeping workers
  std::condition_variable wake_;
  int sleepers_ = 0;
};

// Never destroyed: detached workers may still sleep in it when the process
// ends. A forked child drops its parent's (the workers are not there) and
// leaks it: its mutexes may have been held by threads that are gone.
std::atomic<Pool *> the_pool{nullptr};
std::once_flag atfork_once;

void forget_pool_in_child() { the_pool.store(nullptr, std::memory_order_relaxed); }

Pool *pool() {
  Pool *p = the_pool.load(std::memory_order_acquire);
  if (p) return p;
  std::call_once(atfork_once, [] { pthread_atfork(nullptr, nullptr, forget_pool_in_child); });
  Pool *fresh = new Pool;
  if (the_pool.compare_exchange_strong(p, fresh, std::memory_order_acq_rel)) return fresh;
  delete fresh;  // another thread made one first
  return p;
}

}  // namespace

void run_bands(int bands, int threads, void (*task)(void *, int), void *ctx) {
  int helpers = (threads < bands ? threads : bands) - 1;
  if (helpers > Pool::kMostWorkers) helpers = Pool::kMostWorkers;
  Pool *p = helpers > 0 && bands <= kMostBands ? pool() : nullptr;
  if (!p || !p->try_acquire()) {
    for (int b = 0; b < bands; ++b) task(ctx, b);
    return;
  }
  p->run(task, ctx, bands, helpers);
  p->release();
}

}  // namespace pixkit_py
