#include "context.hpp"

#include "names.hpp"

namespace tesselon {
namespace {

// The special method bound to `object`, as the interpreter finds it for a `with` statement:
// on the type only, through the descriptor protocol; null when the type has none.
Ref special(PyObject* object, const Name& name) {
    PyObject* found = _PyType_Lookup(Py_TYPE(object), name.object());
    if (!found) return Ref();
    Ref method = Ref::borrow(found);
    descrgetfunc bind = Py_TYPE(found)->tp_descr_get;
    if (!bind) return method;
    return check(bind(found, object, reinterpret_cast<PyObject*>(Py_TYPE(object))));
}

}  // namespace

With::With(PyObject* manager) {
    Ref enter = special(manager, native_names::enter_);
    if (!enter)
        raise_format(PyExc_TypeError, Where::current(), "'%.200s' object does not support the context manager protocol",
                     Py_TYPE(manager)->tp_name);
    exit_ = special(manager, native_names::exit_);
    if (!exit_)
        raise_format(PyExc_TypeError, Where::current(),
                     "'%.200s' object does not support the context manager protocol (missed __exit__ method)",
                     Py_TYPE(manager)->tp_name);
    target_ = call(enter, {});
}

void With::leave() { call(exit_, {Py_None, Py_None, Py_None}); }

void With::leave_raising() {
    Caught caught;
    bool swallowed = false;
    caught.handle([&] {
        PyObject* exception = caught.exception();
        Ref traceback = Ref::steal(PyException_GetTraceback(exception));
        Ref result = call(
            exit_, {reinterpret_cast<PyObject*>(Py_TYPE(exception)), exception, traceback ? traceback.get() : Py_None});
        swallowed = truthy(result);
    });
    if (!swallowed) caught.reraise();
}

}  // namespace tesselon
