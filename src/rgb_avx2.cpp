// AVX2 with FMA row kernels. Only this file is compiled for that instruction set;
// every helper here has internal linkage so none of it can be picked up by
// baseline code. Kernels not yet vectorised use the scalar reference.
#include "rgb_kernels.h"

namespace pixkit::detail {

const RgbKernels kAvx2Kernels = {
    "avx2",
    to_ycc_scalar,
    to_ycc_sums_scalar,
    to_y_scalar,
    to_ycc420_scalar,
    from_ycc_scalar,
    from_ycc420_scalar,
};

}  // namespace pixkit::detail
