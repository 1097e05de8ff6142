// The GIL around the C calls: released while a conversion or a drawing
// runs, so that threads working on one image run at once, and kept from
// the moment the interpreter starts to exit.
//
// A thread that asks for the GIL back once the interpreter has begun to
// finalize is ended there by the interpreter with pthread_exit, whose
// unwinding aborts the process ("terminate called without an active
// exception") when it reaches the destructor that asked, a noexcept frame.
// So the exit waits, in an atexit callback, until every call running
// without the GIL has taken it back, and the calls made after that keep
// it: no thread of this module asks for the GIL during finalization.
#pragma once

#include <pybind11/pybind11.h>

namespace pixkit_py {

// Calls whose work is below these keep the GIL: releasing it and taking
// it back costs more than the time it frees for other threads (measured in
// docs/python.md, "The GIL"). Conversions count pixels; drawing counts the
// height plus the width of the figure's box.
inline constexpr long long kGilFreeConvertPixels = 1 << 15;
inline constexpr long long kGilFreeDrawPixels = 4096;

// Releases the GIL for its lifetime when `release` is true, unless the
// interpreter is exiting.
class WithoutGil {
 public:
  explicit WithoutGil(bool release);
  ~WithoutGil();
  WithoutGil(const WithoutGil &) = delete;
  WithoutGil &operator=(const WithoutGil &) = delete;

 private:
  PyThreadState *state_;  // null when the GIL was kept
};

// Registers the atexit callback that waits for the calls running without
// the GIL; once, when the module is imported.
void wait_for_calls_at_exit();

}  // namespace pixkit_py
