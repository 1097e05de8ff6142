// The number of threads of the conversions (see threads.h).
#include "threads.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "arrays.h"
#include "pool.h"

namespace pixkit_py {
namespace {

// 0: the default, the CPUs of the affinity mask, read at each call that
// may use threads (a later os.sched_setaffinity counts).
std::atomic<int> setting{0};

void set_num_threads(py::handle n) { setting = n.is_none() ? 0 : int_arg(n, "n", IntArg::count); }

int get_num_threads() {
  const int n = setting.load(std::memory_order_relaxed);
  return n ? n : affinity_cpus();
}

// PIXKIT_NUM_THREADS: empty or unset for the default, else a positive
// decimal; anything else is reported as a warning and ignored, as a bad
// value of a tuning variable should not stop the import.
void read_environment() {
  const char *text = std::getenv("PIXKIT_NUM_THREADS");
  if (!text || !*text) return;
  char *end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  while (*end == ' ' || *end == '\t' || *end == '\n') ++end;
  if (errno == 0 && *end == '\0' && n >= 1 && n <= INT_MAX) {
    setting = static_cast<int>(n);
    return;
  }
  const std::string message = "PIXKIT_NUM_THREADS=" + std::string(text) +
                              " ignored: not a number of threads >= 1 (using the default)";
  if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) < 0) throw py::error_already_set();
}

}  // namespace

int threads_arg(py::handle threads) {
  return threads.is_none() ? 0 : int_arg(threads, "threads", IntArg::count);
}

int band_count(int threads, long long pixels, long long most) {
  if (pixels < 2 * kMinBandPixels || most < 2) return 1;
  long long n = threads ? threads : setting.load(std::memory_order_relaxed);
  if (n == 0) n = affinity_cpus();
  if (n > pixels / kMinBandPixels) n = pixels / kMinBandPixels;
  if (n > most) n = most;
  if (n > kMostBands) n = kMostBands;
  return n < 1 ? 1 : static_cast<int>(n);
}

void bind_threads(py::module_ &m) {
  read_environment();
  m.def("set_num_threads", &set_num_threads, py::arg("n"),
        R"(set_num_threads(n) -> None

Threads of every conversion called with threads=None, for the whole process.

n: an int >= 1 (1: each call runs on its calling thread alone), or None for
the default: the CPUs the calling thread may run on (os.sched_getaffinity),
read at each call. The environment variable PIXKIT_NUM_THREADS, read when
pixkit is imported, sets it the same way. Images too small to gain from
more threads stay on the calling thread whatever the setting.)");
  m.def("get_num_threads", &get_num_threads,
        R"(get_num_threads() -> int

Threads a conversion called with threads=None may use: the value of
set_num_threads or PIXKIT_NUM_THREADS, or the CPUs the calling thread may
run on.)");
}

}  // namespace pixkit_py
