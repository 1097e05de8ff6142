// Choice of the kernel set for this CPU.
#include "rgb_kernels.h"

namespace pixkit::detail {

const RgbKernels &best_kernels() { return kScalarKernels; }

}  // namespace pixkit::detail
