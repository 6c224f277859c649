#include "error.hpp"

#include <cstdarg>

namespace tesselon {

void raise_current(Where where) {
    // A C API call that fails without setting an exception is a bug in the callee; make it
    // visible instead of returning NULL with nothing set.
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
    throw PyError{where};
}

void raise(PyObject* type, const char* message, Where where) {
    PyErr_SetString(type, message);
    throw PyError{where};
}

void raise_format(PyObject* type, Where where, const char* format, ...) {
    va_list args;
    va_start(args, format);
    PyErr_FormatV(type, format, args);
    va_end(args);
    throw PyError{where};
}

}  // namespace tesselon
