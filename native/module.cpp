#include "module.hpp"

#ifndef TESSELON_VERSION
#error "TESSELON_VERSION, the package's version, is set by the build (CMakeLists.txt)"
#endif

namespace tesselon {

bool ProcessModule::owned_here(PyObject* module_name) noexcept {
    if (owner_ == no_owner || owner_ == PyInterpreterState_GetID(PyInterpreterState_Get())) return true;
    PyObject* message = PyUnicode_FromFormat(
        "%U can only be used by the interpreter that first imported it, not by another interpreter of the process",
        module_name);
    if (message) {
        PyErr_SetImportError(message, module_name, nullptr);
        Py_DECREF(message);
    }
    return false;
}

PyObject* ProcessModule::create(PyObject* module_spec) noexcept {
    PyObject* name = PyObject_GetAttrString(module_spec, "name");
    if (!name) return nullptr;
    if (!owned_here(name)) {
        Py_DECREF(name);
        return nullptr;
    }
    if (done_) {
        Py_DECREF(name);
        // The import machinery resets the module's state pointer to NULL when it adopts the
        // object we return, and the exec step then allocates a fresh one; release the old
        // (zero-size) block now so each re-import does not leak it.
        PyMem_Free(PyModule_GetState(done_));
        return Py_NewRef(done_);
    }
    PyObject* module = PyModule_NewObject(name);
    Py_DECREF(name);
    return module;
}

int ProcessModule::exec(PyObject* module) noexcept {
    if (module == done_) return 0;
    PyObject* name = PyModule_GetNameObject(module);
    if (!name) return -1;
    const bool here = owned_here(name);
    Py_DECREF(name);
    if (!here) return -1;
    // Claimed while the exec step runs: it imports host modules, which may start another
    // interpreter that imports us.
    owner_ = PyInterpreterState_GetID(PyInterpreterState_Get());
    try {
        exec_(module);
    } catch (const PyError& e) {
        owner_ = no_owner;
        _PyTraceback_Add(init_name_, e.where.file_name(), static_cast<int>(e.where.line()));
        return -1;
    } catch (...) {
        owner_ = no_owner;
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

void add_version(PyObject* module, Where where) {
    check(PyModule_AddStringConstant(module, "__version__", TESSELON_VERSION), where);
}

}  // namespace tesselon
