// The for-loop of Python code, step by step.
#pragma once
#include "api.hpp"

namespace tesselon {

// iter(iterable)
inline Ref iterate(PyObject* iterable, Where where = Where::current()) {
    return check(PyObject_GetIter(iterable), where);
}

// The next item of `iterator`, or an empty Ref once it is exhausted.
inline Ref next_item(PyObject* iterator, Where where = Where::current()) {
    PyObject* item = PyIter_Next(iterator);
    if (!item && PyErr_Occurred()) raise_current(where);
    return Ref::steal(item);
}

}  // namespace tesselon
