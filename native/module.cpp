#include "module.hpp"

namespace tesselon {

PyObject* ProcessModule::create(PyObject* module_spec) noexcept {
    if (done_) {
        // The import machinery resets the module's state pointer to NULL when it adopts the
        // object we return, and the exec step then allocates a fresh one; release the old
        // (zero-size) block now so each re-import does not leak it.
        PyMem_Free(PyModule_GetState(done_));
        return Py_NewRef(done_);
    }
    PyObject* name = PyObject_GetAttrString(module_spec, "name");
    if (!name) return nullptr;
    PyObject* module = PyModule_NewObject(name);
    Py_DECREF(name);
    return module;
}

int ProcessModule::exec(PyObject* module) noexcept {
    if (module == done_) return 0;
    try {
        exec_(module);
    } catch (const PyError& e) {
        _PyTraceback_Add(init_name_, e.where.file_name(), static_cast<int>(e.where.line()));
        return -1;
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unexpected C++ exception during module initialisation");
        return -1;
    }
    done_ = Py_NewRef(module);
    return 0;
}

void add_function(PyObject* module, PyMethodDef& def, Where where) {
    Ref name = check(PyModule_GetNameObject(module), where);
    Ref function = check(PyCFunction_NewEx(&def, module, name), where);
    check(PyModule_AddObjectRef(module, def.ml_name, function), where);
}

}  // namespace tesselon
