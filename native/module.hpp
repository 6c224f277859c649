// Multi-phase initialisation with one module object per process.
#pragma once
#include "entry.hpp"

namespace tesselon {

// The interpreter may run an extension's initialisation again, for instance after the host
// removed the module from sys.modules. Our modules import host modules and patch files when
// they execute, which must happen once per process, so the create step hands back the
// module whose exec step completed and the exec step then does nothing. A failed exec
// leaves nothing behind: the next import starts afresh.
class ProcessModule {
public:
    using Exec = void (*)(PyObject* module);  // throws PyError on failure

    constexpr ProcessModule(const char* init_name, Exec exec) noexcept : init_name_(init_name), exec_(exec) {}

    PyObject* create(PyObject* spec) noexcept;
    int exec(PyObject* module) noexcept;

private:
    const char* init_name_;  // shown in the traceback of a failed import
    Exec exec_;
    PyObject* done_ = nullptr;  // kept for the life of the process
};

// Binds a module-level function in the namespace, in call order, as the exec step runs.
void add_function(PyObject* module, PyMethodDef& def, Where where = Where::current());

// A PyMethodDef for `entry<S, B>`: `doc` is the interpreter's internal doc text, starting
// with the text signature ("name(a, b)\n--\n\n") so introspection shows the parameters.
template <const Signature& S, Body B>
constexpr PyMethodDef method(const char* doc) noexcept {
    return {S.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&entry<S, B>)),
            METH_FASTCALL | METH_KEYWORDS, doc};
}

}  // namespace tesselon
