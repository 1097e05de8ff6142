// Memory of the large arrays the conversions return.
//
// A new output of many megabytes costs more than its conversion: the
// allocator maps fresh pages for it and unmaps them when it is freed, and
// the kernel zeroes every page at its first touch. So large outputs take
// their memory from a numpy memory handler of the binding's own, installed
// only while the binding makes such an array: blocks aligned to 2 MiB with
// transparent huge pages asked for (numpy's own hint covers the aligned
// middle of a block only), and the last few freed blocks kept mapped for
// the next call. The arrays stay ordinary numpy arrays that own their data;
// numpy frees them through the handler they were made with.
#pragma once

#include <Python.h>

#include <cstddef>

namespace pixkit_py {

// Arrays of at least this many bytes use the handler.
constexpr size_t kBigArray = size_t{4} << 20;

// Sets up the handler; once, when the module is imported (imports numpy's
// C interface). False with a Python error set when that fails.
bool make_big_array_handler();

// Installs the handler for the current context and returns the one it
// replaced (a new reference), or null with a Python error set.
PyObject *use_big_array_handler();

// Puts back what use_big_array_handler returned, and releases it.
void restore_array_handler(PyObject *previous);

}  // namespace pixkit_py
