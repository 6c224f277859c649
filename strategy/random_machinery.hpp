// The shared random generator's machinery as the engine found it at import: the `random`
// module, its shared instance, the methods random.randint(0, 36) runs, and where the instance
// keeps its state. Captured once (random_capture.cpp) and checked for changes before the mirror
// stands in (random_checks.cpp).
#pragma once
#include "api.hpp"
#include "draws.hpp"
#include "mt19937.hpp"

#include <cstdint>

namespace tesselon {

// CPython 3.12's object of the C generator (Modules/_randommodule.c): the header, the index
// of the next output, the state words. The private layout is used only once it has been seen
// to agree with getstate() on the running interpreter.
struct RandomObject {
    PyObject_HEAD
    int index;
    std::uint32_t state[MT19937::n];
};

// Kept for the life of the process, like the modules that hold them.
struct Machinery {
    PyObject* module = nullptr;       // the `random` module
    PyObject* instance = nullptr;     // random._inst
    PyTypeObject* type = nullptr;     // its exact type, random.Random
    PyObject* randint = nullptr;      // Random.randint, as bound into random.randint
    PyObject* randrange = nullptr;    // Random.randrange
    PyObject* randbelow = nullptr;    // Random._randbelow
    PyObject* index = nullptr;        // random._index, which randrange applies to its bounds
    PyObject* getrandbits = nullptr;  // the C generator's getrandbits
    PyObject* getstate = nullptr;     // the C generator's own getstate / setstate
    PyObject* setstate = nullptr;
    // The code and defaults of the three Python methods, which stay writable on them.
    PyObject* code[3] = {};
    PyObject* defaults[3] = {};
    bool in_place = false;  // the instance's words are read and written where they lie
    draws::Kernels kernels;
};

extern Machinery machinery;

// Remembers the machinery as it is when the module is imported, so that a later replacement
// of any part of it is noticed. Whatever the host's `random` holds, this succeeds: a machinery
// that cannot be captured only means that every spin calls `random.randint`.
void capture_random(PyObject* random_module, Where where = Where::current());

// True when `random` in the namespace is that module, and `random.randint(0, 36)` would run
// the untouched methods of its shared instance: only then may the mirror stand in.
bool random_untouched(PyObject* module, Where where = Where::current());

// What an attribute lookup on an instance of `type` finds in the type and its bases, before
// the instance's dict and any binding: the object itself, so that a wrapper (a staticmethod
// around the original, say) is not taken for the original.
inline PyObject* type_entry(PyTypeObject* type, const Name& name, Where where) {
    return _PyType_Lookup(type, name.object(where));
}

// The three Python methods' code and defaults as captured: both stay writable on a function.
inline bool functions_untouched() noexcept {
    PyObject* const functions[] = {machinery.randint, machinery.randrange, machinery.randbelow};
    for (int i = 0; i < 3; ++i)
        if (PyFunction_GET_CODE(functions[i]) != machinery.code[i] ||
            PyFunction_GET_DEFAULTS(functions[i]) != machinery.defaults[i])
            return false;
    return true;
}

// What no version tag covers: the instance's class, which an assignment to __class__ changes
// in place, the type's attribute lookup, and the three methods' code and defaults.
inline bool random_objects_untouched() noexcept {
    return Py_TYPE(machinery.instance) == machinery.type && machinery.type->tp_getattro == PyObject_GenericGetAttr &&
           functions_untouched();
}

}  // namespace tesselon
