// The demo's whole flow, from the input image to the two output files.
#ifndef PIXKIT_DEMO_RUN_H
#define PIXKIT_DEMO_RUN_H

#include "options.h"

namespace pixkit::demo {

// Exit statuses besides 0 and the usage error.
constexpr int kExitFailure = 1;  // bad input, output problem, out of memory
constexpr int kExitUsage = 2;
constexpr int kExitNotExact = 3;  // full-resolution round trip changed pixels

// Runs the flow and prints its report; throws a Failure for any problem
// with the input or the output.
int run(const Options &opt);

}  // namespace pixkit::demo

#endif  // PIXKIT_DEMO_RUN_H
