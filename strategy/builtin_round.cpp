#include "builtin_round.hpp"

#include "names.hpp"

#include <cstring>

namespace tesselon {
namespace {

// The interpreter's own round, when the namespace had it at import (else none); kept for the
// process.
PyObject* builtin_round = nullptr;

// Whether `function` is the interpreter's own round: a function of C named round, of the module
// named builtins. A round the host put in builtins before the import is its own, and is called
// as one put there after it.
bool interpreters_round(PyObject* function, Where where) {
    if (!PyCFunction_Check(function) ||
        std::strcmp(reinterpret_cast<PyCFunctionObject*>(function)->m_ml->ml_name, "round") != 0)
        return false;
    PyObject* owner = PyCFunction_GET_SELF(function);
    if (!owner || !PyModule_Check(owner)) return false;
    Ref name = attr_or(owner, names::name_, Ref(), where);
    return name && PyUnicode_Check(name.get()) && PyUnicode_CompareWithASCIIString(name, "builtins") == 0;
}

}  // namespace

void capture_round(PyObject* module, Where where) {
    Ref round = lookup(module, names::round, where);
    if (interpreters_round(round, where)) builtin_round = round.release();
}

bool builtin_round_in(PyObject* module) { return lookup(module, names::round).get() == builtin_round; }

}  // namespace tesselon
