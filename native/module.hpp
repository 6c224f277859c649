// Multi-phase initialisation with one module object per process.
#pragma once
#include "entry.hpp"

#include <cstdint>

namespace tesselon {

// The interpreter may run an extension's initialisation again, for instance after the host
// removed the module from sys.modules. Our modules import host modules and patch files when
// they execute, which must happen once per process, so the create step hands back the
// module whose exec step completed and the exec step then does nothing. A failed exec
// leaves nothing behind: the next import starts afresh.
//
// That module, and what its exec step remembered of the interpreter (the builtins, the
// random generator), belong to the interpreter that ran the exec step: the owner. An import
// in any other interpreter (a sub-interpreter that shares the process, as Py_NewInterpreter
// makes them) fails with ImportError instead of sharing the module, which that interpreter
// would wipe when it is destroyed, or running the once-per-process work a second time. This
// holds also once the owner is gone: a sub-interpreter that imported first and was then
// destroyed leaves a module whose namespace it cleared, which nobody may be handed, and the
// work that ran once (the host page patched) is not run again. A failed exec releases the
// claim, so that another interpreter may then try.
class ProcessModule {
public:
    using Exec = void (*)(PyObject* module);  // throws PyError on failure

    constexpr ProcessModule(const char* init_name, Exec exec) noexcept : init_name_(init_name), exec_(exec) {}

    PyObject* create(PyObject* module_spec) noexcept;
    int exec(PyObject* module) noexcept;

private:
    // Fails, with ImportError, unless the current interpreter is the owner or there is none.
    bool owned_here(PyObject* module_name) noexcept;

    const char* init_name_;  // shown in the traceback of a failed import
    Exec exec_;
    PyObject* done_ = nullptr;  // kept for the life of the process
    // The id of the interpreter whose exec step completed, or is running; an id, unlike the
    // address of an interpreter's state, is never given to another interpreter.
    std::int64_t owner_ = no_owner;
    static constexpr std::int64_t no_owner = -1;
};

// The module's initialiser for the interpreter's multi-phase import: `PyInit_<name>`
// returns this. `M` is the module's ProcessModule.
template <ProcessModule& M>
PyObject* init_process_module(const char* name) noexcept {
    static PyModuleDef_Slot slots[] = {
        // Create: hands back the process's module once an exec step has completed.
        {Py_mod_create,
         reinterpret_cast<void*>(+[](PyObject* module_spec, PyModuleDef*) noexcept { return M.create(module_spec); })},
        // Exec: fills the namespace (and does the module's one-time work) on the first import.
        {Py_mod_exec, reinterpret_cast<void*>(+[](PyObject* module) noexcept { return M.exec(module); })},
        // The module object is process-wide, so it cannot serve isolated sub-interpreters.
        {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
        {0, nullptr},
    };
    static PyModuleDef definition = {
        PyModuleDef_HEAD_INIT, name, nullptr, 0, nullptr, slots, nullptr, nullptr, nullptr,
    };
    return PyModuleDef_Init(&definition);
}

// Starts the namespace as a Python module's own begins: `__builtins__`, then `import <name>`
// for each of `modules`, in order.
void start_namespace(PyObject* module, std::initializer_list<const char*> modules, Where where = Where::current());

// `from <from_module> import <name>`.
void import_from(PyObject* module, const char* from_module, const Name& name, Where where = Where::current());

// Binds a module-level function in the namespace, in call order, as the exec step runs.
void add_function(PyObject* module, PyMethodDef& def, Where where = Where::current());

// Sets `__version__`: the package's version, which the build hands over.
void add_version(PyObject* module, Where where = Where::current());

// A PyMethodDef for `entry<S, B>`: `doc` is the interpreter's internal doc text, starting
// with the text signature ("name(a, b)\n--\n\n") so introspection shows the parameters.
template <const Signature& S, Body B>
constexpr PyMethodDef method(const char* doc) noexcept {
    return {S.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&entry<S, B>)),
            METH_FASTCALL | METH_KEYWORDS, doc};
}

}  // namespace tesselon
