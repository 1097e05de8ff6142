// pixkit._pixkit: the C functions for numpy arrays. The array rules are in
// arrays.h; each part (conversions, drawing, PNM headers) binds its own
// functions.
#include <pybind11/pybind11.h>

#include <string>

#include "arrays.h"
#include "binding.h"
#include "gil.h"
#include "pixkit.h"

namespace py = pybind11;

PYBIND11_MODULE(_pixkit, m) {
  py::options options;
  options.disable_function_signatures();
  m.doc() = "The compiled part of pixkit; import pixkit instead.";
  m.attr("__version__") = std::to_string(PIXKIT_VERSION_MAJOR) + "." +
                          std::to_string(PIXKIT_VERSION_MINOR) + "." +
                          std::to_string(PIXKIT_VERSION_PATCH);
  pixkit_py::look_up_numpy();
  pixkit_py::wait_for_calls_at_exit();
  pixkit_py::bind_conversions(m);
  pixkit_py::bind_drawing(m);
  pixkit_py::bind_pnm(m);
}
