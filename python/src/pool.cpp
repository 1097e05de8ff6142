// The binding's worker threads (see pool.h).
#include "pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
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

struct Job {
  void (*task)(void *, int);
  void *ctx;
  int bands;
  std::atomic<int> next{0};
};

// Takes bands until none is left.
void work_on(Job &job) {
  for (int b; (b = job.next.fetch_add(1, std::memory_order_relaxed)) < job.bands;)
    job.task(job.ctx, b);
}

class Pool {
 public:
  // The workers the calling thread shares, or null when another call holds
  // them.
  bool try_acquire() { return busy_.try_lock(); }
  void release() { busy_.unlock(); }

  // With the pool acquired: runs the job on the caller and `helpers`
  // workers.
  void run(Job &job, int helpers) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (static_cast<int>(workers_) < helpers && start_worker()) {}
    if (helpers > static_cast<int>(workers_)) helpers = static_cast<int>(workers_);
    job_ = &job;
    wanted_ = helpers;
    unfinished_ = helpers;
    ++generation_;
    lock.unlock();
    wake_.notify_all();
    work_on(job);
    lock.lock();
    // Every helper checks in, even one that found no band left: the job
    // lives on the caller's stack.
    done_.wait(lock, [this] { return unfinished_ == 0; });
    job_ = nullptr;
  }

 private:
  static void *worker_main(void *arg) {
    auto *start = static_cast<std::pair<Pool *, int> *>(arg);
    Pool *pool = start->first;
    const int index = start->second;
    delete start;
    pool->serve(index);
    return nullptr;
  }

  void serve(int index) {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return generation_ != seen && index < wanted_; });
      seen = generation_;
      Job *job = job_;
      lock.unlock();
      work_on(*job);
      lock.lock();
      if (--unfinished_ == 0) done_.notify_one();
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
    auto *start = new std::pair<Pool *, int>(this, static_cast<int>(workers_));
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
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  unsigned workers_ = 0;
  Job *job_ = nullptr;
  std::uint64_t generation_ = 0;
  int wanted_ = 0;      // workers 0 .. wanted_ - 1 take part in the job
  int unfinished_ = 0;  // of those, the ones still working on it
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
  Job job{task, ctx, bands};
  const int helpers = (threads < bands ? threads : bands) - 1;
  Pool *p = helpers > 0 ? pool() : nullptr;
  if (!p || !p->try_acquire()) {
    work_on(job);
    return;
  }
  p->run(job, helpers);
  p->release();
}

}  // namespace pixkit_py
