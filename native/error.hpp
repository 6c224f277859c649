// Failure of a call into the interpreter, carried as a C++ exception.
#pragma once
#include "ref.hpp"

#include <source_location>

namespace tesselon {

using Where = std::source_location;

// Thrown when a Python exception is set. The exception itself stays in the interpreter's
// thread state; this object only records where in our source the failure surfaced, so the
// entry-point boundary can add a traceback entry pointing there.
struct PyError {
    Where where;
};

[[noreturn]] void raise_current(Where where);
[[noreturn]] void raise(PyObject* type, const char* message, Where where);
[[noreturn]] void raise_format(PyObject* type, Where where, const char* format, ...);

// Result checks for the two error conventions of the C API.
inline Ref check(PyObject* result, Where where = Where::current()) {
    if (!result) raise_current(where);
    return Ref::steal(result);
}
inline int check(int status, Where where = Where::current()) {
    if (status < 0) raise_current(where);
    return status;
}

}  // namespace tesselon
