// The boundary between the interpreter and our function bodies.
#pragma once
#include "api.hpp"

#include <cstddef>

namespace tesselon {

// What the interpreter needs to know about one module-level function, from the name that
// tracebacks show, "<module>.<name>", and its parameters in positional order (all required):
// `Signature sig{"Tesselon.process_data", process_params};`.
struct Signature {
    const char* name;  // the part after the module's name: also its qualified name
    const char* traceback_name;
    const char* const* params;
    std::size_t count;

    template <std::size_t N>
    consteval Signature(const char* shown_as, const char* const (&parameters)[N])
        : name(function_name(shown_as)), traceback_name(shown_as), params(parameters), count(N) {}

private:
    static consteval const char* function_name(const char* shown_as) {
        for (const char* c = shown_as; *c; ++c)
            if (*c == '.') return c + 1;
        throw "a function is shown in tracebacks as <module>.<name>";
    }
};

inline constexpr std::size_t max_params = 16;

// Binds vectorcall arguments to the parameters, by position or keyword, and raises the
// interpreter's usual TypeError for a wrong call. `bound` receives borrowed references.
bool bind(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** bound) noexcept;

// Turns the C++ exception being handled into the Python error state: a PyError gains a
// traceback entry naming the function and our source position; any other C++ exception
// becomes the matching Python exception. Always returns NULL, for the caller to return.
PyObject* fail(const Signature& sig) noexcept;

// The traceback entry that the boundary of the function shown as `traceback_name` adds for
// `error`: for a body that runs another function's body where the rules call that function.
void add_traceback(const char* traceback_name, const PyError& error) noexcept;

using Body = Ref (*)(PyObject* module, PyObject* const* args);

// The one wrapper every exported function goes through. Nothing C++ escapes it.
template <const Signature& S, Body B>
PyObject* entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    static_assert(S.count <= max_params);
    PyObject* bound[max_params];
    // The common call, all by position, takes the interpreter's array as it is.
    PyObject* const* given = args;
    if (kwnames || static_cast<std::size_t>(nargs) != S.count) {
        if (!bind(S, args, nargs, kwnames, bound)) return nullptr;
        given = bound;
    }
    // A host that calls back into us, however deeply, meets the interpreter's RecursionError
    // here, as Python code of the same shape would, long before the C stack runs out.
    if (Py_EnterRecursiveCall(" while calling a Python object")) return nullptr;
    PyObject* result;
    try {
        result = B(module, given).release();
    } catch (...) {
        result = fail(S);
    }
    Py_LeaveRecursiveCall();
    return result;
}

}  // namespace tesselon
