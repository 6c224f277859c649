#include "module.hpp"

#ifndef TESSELON_VERSION
#error "TESSELON_VERSION, the package's version, is set by the build (CMakeLists.txt)"
#endif

namespace tesselon {

bool ProcessModule::owned_here(PyObject* module_name) noexcept {
    if (owner_ == no_owner || owner_ == PyInterpreterState_GetID(PyInterpreterState_Get())) return true;
    Ref message = Ref::steal(PyUnicode_FromFormat(
        "%U can only be used by the interpreter that first imported it, not by another interpreter of the process",
        module_name));
    if (message) PyErr_SetImportError(message, module_name, nullptr);
    return false;
}

PyObject* ProcessModule::create(PyObject* module_spec) noexcept {
    Ref name = Ref::steal(PyObject_GetAttrString(module_spec, "name"));
    if (!name || !owned_here(name)) return nullptr;
    if (done_) {
        // The import machinery resets the module's state pointer to NULL when it adopts the
        // object we return, and the exec step then allocates a fresh one; release the old
        // (zero-size) block now so each re-import does not leak it.
        PyMem_Free(PyModule_GetState(done_));
        return Py_NewRef(done_);
    }
    return PyModule_NewObject(name);
}

int ProcessModule::exec(PyObject* module) noexcept {
    if (module == done_) return 0;
    Ref name = Ref::steal(PyModule_GetNameObject(module));
    if (!name || !owned_here(name)) return -1;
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

void start_namespace(PyObject* module, std::initializer_list<const char*> modules, Where where) {
    PyObject* builtins = PyEval_GetBuiltins();
    if (!builtins) raise_current(where);
    check(PyModule_AddObjectRef(module, "__builtins__", builtins), where);
    for (const char* name : modules) {
        Ref imported = check(PyImport_ImportModule(name), where);
        check(PyModule_AddObjectRef(module, name, imported), where);
    }
}

void import_from(PyObject* module, const char* from_module, const Name& name, Where where) {
    Ref imported = check(PyImport_ImportModule(from_module), where);
    check(PyModule_AddObjectRef(module, name.text(), attr(imported, name, where)), where);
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
