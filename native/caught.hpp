// An `except` clause in C++: the exception raised in the interpreter, taken over while we
// decide whether to handle it.
#pragma once
#include "api.hpp"

#include <optional>

namespace tesselon {

class Caught {
public:
    // Call inside `catch (const PyError&)`: takes the raised exception out of the thread state.
    Caught() noexcept : exception_(Ref::steal(PyErr_GetRaisedException())) {}

    PyObject* exception() const noexcept { return exception_; }
    bool is(PyObject* type) const noexcept { return PyErr_GivenExceptionMatches(exception_, type) != 0; }

    // Runs `handler` as the body of the clause: the exception is the one being handled, so
    // sys.exc_info() shows it and it becomes the __context__ of anything raised meanwhile.
    template <class Handler>
    void handle(Handler handler) {
        Ref previous = Ref::steal(PyErr_GetHandledException());
        PyErr_SetHandledException(exception_);
        try {
            handler();
        } catch (...) {
            PyErr_SetHandledException(previous);
            throw;
        }
        PyErr_SetHandledException(previous);
    }

    // A bare `raise`: the same exception object goes on to the caller.
    [[noreturn]] void reraise(Where where = Where::current()) {
        PyErr_SetRaisedException(exception_.release());
        throw PyError{where};
    }

private:
    Ref exception_;
};

// `try: action() except <type>: ...`: a Python exception that the action raises goes on to the
// caller as it is (a bare `raise`) unless it is a `type`; one that is comes back, taken over, for
// the caller to handle. Nothing when the action completed.
template <class Action>
[[nodiscard]] std::optional<Caught> catching(PyObject* type, Action action, Where where = Where::current()) {
    try {
        action();
    } catch (const PyError&) {
        Caught caught;
        if (!caught.is(type)) caught.reraise(where);
        return caught;
    }
    return std::nullopt;
}

// `try: action() except <type>: pass`; whether the action completed.
template <class Action>
bool ignoring(PyObject* type, Action action, Where where = Where::current()) {
    return !catching(type, action, where);
}

}  // namespace tesselon
