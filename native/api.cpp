#include "api.hpp"

#include "names.hpp"

#include <chrono>
#include <cstring>
#include <vector>

namespace tesselon {

PyObject* Name::object(Where where) const {
    if (!object_) {
        object_ = PyUnicode_InternFromString(text_);
        if (!object_) raise_current(where);
    }
    return object_;
}

Ref lookup_if_defined(PyObject* module, const Name& name, Where where) {
    PyObject* key = name.object(where);
    PyObject* found = PyDict_GetItemWithError(PyModule_GetDict(module), key);
    if (!found) {
        if (PyErr_Occurred()) raise_current(where);
        PyObject* builtins = PyEval_GetBuiltins();
        if (builtins) found = PyDict_GetItemWithError(builtins, key);
        if (!found && PyErr_Occurred()) raise_current(where);
    }
    // Taken at once: the caller is about to run Python code that may rebind the name.
    return Ref::borrow(found);
}

Ref lookup(PyObject* module, const Name& name, Where where) {
    Ref found = lookup_if_defined(module, name, where);
    if (!found) raise_format(PyExc_NameError, where, "name '%s' is not defined", name.text());
    return found;
}

Ref attr(PyObject* object, const Name& name, Where where) {
    return check(PyObject_GetAttr(object, name.object(where)), where);
}

Ref attr_or(PyObject* object, const Name& name, Ref fallback, Where where) {
    PyObject* value = PyObject_GetAttr(object, name.object(where));
    if (value) return Ref::steal(value);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) raise_current(where);
    PyErr_Clear();
    return fallback;
}

Ref call(PyObject* callable, std::initializer_list<PyObject*> args, Where where) {
    return check(PyObject_Vectorcall(callable, args.begin(), args.size(), nullptr), where);
}

Ref call(PyObject* callable, std::initializer_list<PyObject*> args, std::initializer_list<Keyword> kwargs,
         Where where) {
    std::vector<PyObject*> stack(args);
    Ref names = check(PyTuple_New(static_cast<Py_ssize_t>(kwargs.size())), where);
    Py_ssize_t i = 0;
    for (const Keyword& kw : kwargs) {
        PyObject* key = kw.name.object(where);
        PyTuple_SET_ITEM(names.get(), i++, Py_NewRef(key));
        stack.push_back(kw.value);
    }
    return check(PyObject_Vectorcall(callable, stack.data(), args.size(), names), where);
}

Ref call_in(PyObject* scope, const Name& module, const Name& function, std::initializer_list<PyObject*> args,
            Where where) {
    Ref target = attr(lookup(scope, module, where), function, where);
    return call(target, args, where);
}

Ref integer(long long value, Where where) { return check(PyLong_FromLongLong(value), where); }
Ref floating(double value, Where where) { return check(PyFloat_FromDouble(value), where); }
Ref text(const char* value, Where where) { return check(PyUnicode_FromString(value), where); }
Ref new_list(Where where) { return check(PyList_New(0), where); }
void append(PyObject* list, PyObject* item, Where where) { check(PyList_Append(list, item), where); }

bool truthy(PyObject* value, Where where) { return check(PyObject_IsTrue(value), where) != 0; }

static bool compare(PyObject* a, PyObject* b, int op, Where where) {
    return truthy(check(PyObject_RichCompare(a, b, op), where), where);
}
bool less(PyObject* a, PyObject* b, Where where) { return compare(a, b, Py_LT, where); }
bool less_equal(PyObject* a, PyObject* b, Where where) { return compare(a, b, Py_LE, where); }
bool greater_equal(PyObject* a, PyObject* b, Where where) { return compare(a, b, Py_GE, where); }
bool greater(PyObject* a, PyObject* b, Where where) { return compare(a, b, Py_GT, where); }
bool equal(PyObject* a, PyObject* b, Where where) { return compare(a, b, Py_EQ, where); }
bool not_equal(PyObject* a, PyObject* b, Where where) { return compare(a, b, Py_NE, where); }
bool contains(PyObject* container, PyObject* item, Where where) {
    return check(PySequence_Contains(container, item), where) != 0;
}

Ref add(PyObject* a, PyObject* b, Where where) { return check(PyNumber_Add(a, b), where); }
Ref subtract(PyObject* a, PyObject* b, Where where) { return check(PyNumber_Subtract(a, b), where); }
Ref multiply(PyObject* a, PyObject* b, Where where) { return check(PyNumber_Multiply(a, b), where); }
Ref true_divide(PyObject* a, PyObject* b, Where where) { return check(PyNumber_TrueDivide(a, b), where); }
Ref power(PyObject* a, PyObject* b, Where where) { return check(PyNumber_Power(a, b, Py_None), where); }
Ref item(PyObject* sequence, Py_ssize_t index, Where where) {
    Ref position = integer(index, where);
    return check(PyObject_GetItem(sequence, position), where);
}

Ref environment(const char* variable, Where where) {
    Ref os = check(PyImport_ImportModule("os"), where);
    Ref key = text(variable, where), empty = text("", where);
    return call(attr(attr(os, native_names::environ_, where), native_names::get, where), {key, empty}, where);
}

bool equals(PyObject* value, const char* expected) {
    const char* utf8 = PyUnicode_AsUTF8(value);
    if (!utf8) PyErr_Clear();
    return utf8 && std::strcmp(utf8, expected) == 0;
}

void check_signals(Where where) {
    if (PyErr_CheckSignals() < 0) raise_current(where);
}

void wait_turn(Where where) {
    check_signals(where);
    // Releasing the lock hands it over when another thread has asked for it; otherwise it is
    // taken back at once.
    Py_BEGIN_ALLOW_THREADS
    Py_END_ALLOW_THREADS
}

bool let_threads_run(Where where) {
    using Clock = std::chrono::steady_clock;
    check_signals(where);
    thread_local Clock::time_point last_turn = Clock::now();
    const Clock::time_point now = Clock::now();
    // A thread waiting for the lock asks for it once a whole switch interval has passed
    // without a switch, and a release hands the lock over only once it has asked; a release
    // before that wakes it, and the lock taken back at once starts its interval afresh. So
    // releasing every interval could starve it: two intervals apart, it has always asked.
    if (now - last_turn < 2 * std::chrono::microseconds(_PyEval_GetSwitchInterval())) return false;
    Py_BEGIN_ALLOW_THREADS
    Py_END_ALLOW_THREADS
    last_turn = Clock::now();
    return true;
}

}  // namespace tesselon
