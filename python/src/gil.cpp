// The GIL around the C calls (see gil.h).
#include "gil.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace pixkit_py {
namespace {

namespace py = pybind11;

// Calls running without the GIL, and whether the interpreter is exiting.
// `exiting` is read and written with the GIL held only, so a call that sees
// it false is counted before the exit can wait; the mutex is taken only to
// wait for the count to reach 0 and to say that it has.
std::atomic<long> running{0};
bool exiting = false;
std::mutex mutex;
std::condition_variable all_back;

void wait_for_running_calls() {
  exiting = true;
  PyThreadState *state = PyEval_SaveThread();
  {
    std::unique_lock<std::mutex> lock(mutex);
    all_back.wait(lock, [] { return running.load() == 0; });
  }
  PyEval_RestoreThread(state);
}

// A forked child has only the thread that forked: no call of another
// thread will come back there to be counted out.
void lock_for_fork() { mutex.lock(); }
void unlock_after_fork() { mutex.unlock(); }
void reset_in_child() {
  running = 0;
  mutex.unlock();
}

}  // namespace

WithoutGil::WithoutGil(bool release) : state_(nullptr) {
  if (!release || exiting) return;
  ++running;
  state_ = PyEval_SaveThread();
}

WithoutGil::~WithoutGil() {
  if (!state_) return;
  // Safe: the interpreter cannot begin to finalize while this call counts.
  PyEval_RestoreThread(state_);
  if (--running == 0 && exiting) {
    std::lock_guard<std::mutex> lock(mutex);
    all_back.notify_all();
  }
}

void wait_for_calls_at_exit() {
  py::module_::import("atexit").attr("register")(py::cpp_function(&wait_for_running_calls));
  pthread_atfork(lock_for_fork, unlock_after_fork, reset_in_child);
}

}  // namespace pixkit_py
