// Small helpers over the C API. Each one throws PyError when the interpreter reports a
// failure, so callers read like the rules they implement.
#pragma once
#include "error.hpp"

#include <initializer_list>

namespace tesselon {

// A name used for attribute and namespace look-ups, interned once on first use and then
// kept for the life of the process.
class Name {
public:
    constexpr explicit Name(const char* text) noexcept : text_(text) {}
    PyObject* object(Where where = Where::current()) const;
    const char* text() const noexcept { return text_; }

private:
    const char* text_;
    mutable PyObject* object_ = nullptr;
};

// `name` as Python code in `module` would see it right now: the module's namespace, then the
// builtins, else the interpreter's NameError.
Ref lookup(PyObject* module, const Name& name, Where where = Where::current());
// The same, or nothing where the name is not defined.
Ref lookup_if_defined(PyObject* module, const Name& name, Where where = Where::current());
Ref attr(PyObject* object, const Name& name, Where where = Where::current());
// `getattr(object, name, fallback)`: only an AttributeError selects the fallback.
Ref attr_or(PyObject* object, const Name& name, Ref fallback, Where where = Where::current());

struct Keyword {
    const Name& name;
    PyObject* value;
};

// Calls through vectorcall; the arguments are borrowed for the duration of the call.
Ref call(PyObject* callable, std::initializer_list<PyObject*> args, Where where = Where::current());
Ref call(PyObject* callable, std::initializer_list<PyObject*> args, std::initializer_list<Keyword> kwargs,
         Where where = Where::current());
// `module.function(args...)` with the module resolved through `scope`'s namespace now.
Ref call_in(PyObject* scope, const Name& module, const Name& function, std::initializer_list<PyObject*> args,
            Where where = Where::current());

Ref integer(long long value, Where where = Where::current());
Ref floating(double value, Where where = Where::current());
Ref text(const char* value, Where where = Where::current());
Ref new_list(Where where = Where::current());
void append(PyObject* list, PyObject* item, Where where = Where::current());

// Python's `bool(x)` and the rich comparisons, exactly as an expression in Python code would
// evaluate them (no identity shortcut).
bool truthy(PyObject* value, Where where = Where::current());
bool less(PyObject* a, PyObject* b, Where where = Where::current());
bool less_equal(PyObject* a, PyObject* b, Where where = Where::current());
bool greater_equal(PyObject* a, PyObject* b, Where where = Where::current());
bool greater(PyObject* a, PyObject* b, Where where = Where::current());
bool equal(PyObject* a, PyObject* b, Where where = Where::current());
bool not_equal(PyObject* a, PyObject* b, Where where = Where::current());
// `item in container`.
bool contains(PyObject* container, PyObject* item, Where where = Where::current());

Ref add(PyObject* a, PyObject* b, Where where = Where::current());
Ref subtract(PyObject* a, PyObject* b, Where where = Where::current());
Ref multiply(PyObject* a, PyObject* b, Where where = Where::current());
Ref true_divide(PyObject* a, PyObject* b, Where where = Where::current());
Ref power(PyObject* a, PyObject* b, Where where = Where::current());
Ref item(PyObject* sequence, Py_ssize_t index, Where where = Where::current());

// A value of the environment as the interpreter sees it (`os.environ.get(variable, "")`).
Ref environment(const char* variable, Where where = Where::current());
// Whether `value` is the str `expected`.
bool equals(PyObject* value, const char* expected);

// Lets a pending signal (Ctrl-C) interrupt a long native loop.
void check_signals(Where where = Where::current());

// One turn of a wait that polls the host: lets a pending signal raise, then hands the
// interpreter to another thread that has been waiting for it, as the interpreter's own loop
// would between two bytecodes. Needed where the host's answer may come from a builtin, which
// runs no bytecode and so never gives the other threads their turn.
void wait_turn(Where where = Where::current());

// The check a long native loop makes at a point where it is safe to run Python code: lets a
// pending signal raise and, once two of the interpreter's switch intervals have passed since
// this thread last did so, releases and takes back the interpreter lock, so that other threads
// get their turn as they would between two bytecodes of a Python loop. True when the lock was
// released: another thread may have changed anything, which the caller then checks again.
bool let_threads_run(Where where = Where::current());

}  // namespace tesselon
