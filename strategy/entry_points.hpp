// Bodies of the module's functions, as the entry-point wrapper calls them: `module` is the
// Tesselon module, `args` the bound arguments in parameter order (borrowed).
#pragma once
#include "api.hpp"

namespace tesselon {

// How tracebacks show Tesselon_Simulator, also where an estimate runs its body in place of a call.
inline constexpr const char* simulator_traceback_name = "Tesselon.Tesselon_Simulator";

Ref read_data_from_file(PyObject* module, PyObject* const* args);
Ref process_data(PyObject* module, PyObject* const* args);
Ref scan_n_numbers(PyObject* module, PyObject* const* args);
Ref Tesselon_Strategy(PyObject* module, PyObject* const* args);
Ref Tesselon_Simulator(PyObject* module, PyObject* const* args);
Ref Tesselon_Percentage(PyObject* module, PyObject* const* args);
Ref Tesselon_Optimal_Base_Unit(PyObject* module, PyObject* const* args);

}  // namespace tesselon
