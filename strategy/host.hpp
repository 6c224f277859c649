// The host's operations as the live strategy reaches them: always through the module
// namespace at the moment of the call, so a host that rebinds `Wheelmate` or `time` on the
// module steers every later call.
#pragma once
#include "names.hpp"

namespace tesselon::host {

// `Wheelmate.<operation>(args...)`.
inline Ref wheelmate(PyObject* module, const Name& operation, std::initializer_list<PyObject*> args,
                     Where where = Where::current()) {
    return call_in(module, names::Wheelmate, operation, args, where);
}

// `time.sleep(seconds)`. The host sees the pause as the strategy states it (an int for whole
// seconds, a float otherwise), so both kinds have their own overload.
inline void sleep(PyObject* module, int seconds, Where where = Where::current()) {
    Ref value = integer(seconds, where);
    call_in(module, names::time, names::sleep, {value}, where);
}
inline void sleep(PyObject* module, double seconds, Where where = Where::current()) {
    Ref value = floating(seconds, where);
    call_in(module, names::time, names::sleep, {value}, where);
}

// The casino and table every operation names, and the values passed through unchanged.
struct Table {
    PyObject* casino;
    PyObject* table;
    PyObject* currency;
    PyObject* version;
};

}  // namespace tesselon::host
