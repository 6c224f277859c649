// Bodies of the module's functions, as the entry-point wrapper calls them: `args` are the
// bound arguments in parameter order (borrowed).
#pragma once
#include "api.hpp"

namespace tesselon::odds {

Ref success_probability(PyObject* module, PyObject* const* args);
Ref session_profile(PyObject* module, PyObject* const* args);
Ref session_profile_at(PyObject* module, PyObject* const* args);
Ref live_outcomes(PyObject* module, PyObject* const* args);
Ref live_outcomes_direct(PyObject* module, PyObject* const* args);
Ref live_profile(PyObject* module, PyObject* const* args);
Ref rank_base_units(PyObject* module, PyObject* const* args);
Ref settings_map(PyObject* module, PyObject* const* args);
Ref even_money(PyObject* module, PyObject* const* args);

}  // namespace tesselon::odds
