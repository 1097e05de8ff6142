// The parts of pixkit._pixkit: each adds its functions to the module.
#pragma once

#include <pybind11/pybind11.h>

namespace pixkit_py {

void bind_conversions(pybind11::module_ &m);
void bind_drawing(pybind11::module_ &m);
void bind_pnm(pybind11::module_ &m);

}  // namespace pixkit_py
