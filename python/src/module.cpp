// pixkit._pixkit: the C functions for numpy arrays. The array rules are in
// arrays.h; each part (conversions, drawing, PNM headers) binds its own
// functions.
#include <pybind11/pybind11.h>

#include <string>

#include "arrays.h"
#include "big_arrays.h"
#include "binding.h"
#include "gil.h"
#include "pixkit.h"
#include "threads.h"

namespace py = pybind11;

PYBIND11_MODULE(_pixkit, m) {
  py::options options;
  options.disable_function_signatures();
  m.doc() = "The compiled part of pixkit; import pixkit instead.";
  m.attr("__version__") = std::to_string(PIXKIT_VERSION_MAJOR) + "." +
                          std::to_string(PIXKIT_VERSION_MINOR) + "." +
                          std::to_string(PIXKIT_VERSION_PATCH);
  // read_pbmhdr's result codes, as the C header defines them.
  m.attr("PBM_OK") = PIXKIT_PBM_OK;
  m.attr("PBM_NO_INPUT") = PIXKIT_PBM_NO_INPUT;
  m.attr("PBM_NOT_PNM") = PIXKIT_PBM_NOT_PNM;
  m.attr("PBM_BAD_TYPE") = PIXKIT_PBM_BAD_TYPE;
  m.attr("PBM_TRUNCATED") = PIXKIT_PBM_TRUNCATED;
  m.attr("PBM_NOT_A_NUMBER") = PIXKIT_PBM_NOT_A_NUMBER;
  m.attr("PBM_BAD_NUMBER_END") = PIXKIT_PBM_BAD_NUMBER_END;
  m.attr("PBM_TOO_MANY_DIGITS") = PIXKIT_PBM_TOO_MANY_DIGITS;
  m.attr("PBM_TOO_LARGE") = PIXKIT_PBM_TOO_LARGE;
  pixkit_py::look_up_numpy();
  if (!pixkit_py::make_big_array_handler()) throw py::error_already_set();
  pixkit_py::wait_for_calls_at_exit();
  pixkit_py::bind_threads(m);
  pixkit_py::bind_conversions(m);
  pixkit_py::bind_drawing(m);
  pixkit_py::bind_pnm(m);
}
