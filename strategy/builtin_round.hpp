// The interpreter's own round, which the native paths emulate: remembered at import, so that a
// round the host puts in place later is noticed.
#pragma once
#include "api.hpp"

namespace tesselon {

// Remembers `round` as the namespace has it at import, if it is the interpreter's own.
void capture_round(PyObject* module, Where where = Where::current());

// Whether `round` in the namespace is the interpreter's own round, as found there at import.
bool builtin_round_in(PyObject* module);

}  // namespace tesselon
