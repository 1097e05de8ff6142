// How many threads a conversion runs on: its `threads` argument, else the
// process's setting (pixkit.set_num_threads, or PIXKIT_NUM_THREADS when
// the module is imported), else the CPUs the calling thread may run on.
#pragma once

#include <pybind11/pybind11.h>

namespace pixkit_py {

// Work below this many pixels per band costs less than handing a band to a
// worker and waiting for it: such images stay on the calling thread.
constexpr long long kMinBandPixels = 1 << 16;

// The threads argument checked (None, or an int >= 1), with the GIL held.
int threads_arg(pybind11::handle threads);

// The bands a call of `pixels` pixels is cut into, for a checked `threads`
// (0 for None), and at most `most` (the units it can be cut at): 1 for
// small images, whatever the setting.
int band_count(int threads, long long pixels, long long most);

// pixkit.set_num_threads, get_num_threads, and PIXKIT_NUM_THREADS.
void bind_threads(pybind11::module_ &m);

}  // namespace pixkit_py
