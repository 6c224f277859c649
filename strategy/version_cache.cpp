#include "version_cache.hpp"

#include "random_machinery.hpp"

namespace tesselon::version_cache {
namespace {

// A dict's version tag: the interpreter gives a dict a new one, never given before, when it is
// made and whenever an entry is added, removed or set to another object. (CPython 3.12 keeps
// it and deprecates reading it; the module is built for 3.12 only.)
std::uint64_t dict_version(PyObject* dict) noexcept {
#if defined(_MSC_VER) && !defined(__clang__)
#pragma warning(push)
#pragma warning(disable : 4996)
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    return reinterpret_cast<PyDictObject*>(dict)->ma_version_tag;
#if defined(_MSC_VER) && !defined(__clang__)
#pragma warning(pop)
#else
#pragma GCC diagnostic pop
#endif
}

// Everything the checks of a namespace read, by version: the module's dict and the builtins
// (which hold `random` and `round`), random's dict (`_inst`, `randint`, `_index`), the
// instance's dict (which could shadow the methods) and the type's version tag, which the
// interpreter withdraws on any change to the type or its bases (its method cache relies on
// that) and which a lookup then replaces with a new one.
struct Stamp {
    PyObject* module_dict = nullptr;
    std::uint64_t module_version = 0;
    PyObject* builtins = nullptr;
    std::uint64_t builtins_version = 0;
    std::uint64_t random_version = 0;
    PyObject* instance_dict = nullptr;
    std::uint64_t instance_version = 0;
    unsigned int type_version = 0;

    bool operator==(const Stamp&) const noexcept = default;

    // False where something the checks read has no version to go by: a module of another type
    // (its lookups may run Python code), a dict of a subclass, a type without a tag.
    static bool read(PyObject* module, Stamp& out) noexcept {
        PyTypeObject* type = machinery.type;
        if (!machinery.module || !PyModule_CheckExact(machinery.module) || !PyModule_CheckExact(module) ||
            !(type->tp_flags & Py_TPFLAGS_VALID_VERSION_TAG) || type->tp_version_tag == 0)
            return false;
        PyObject* builtins = PyEval_GetBuiltins();
        // The instance's dict, made if it had none yet (as reading __dict__ makes it).
        PyObject** instance_dict = _PyObject_GetDictPtr(machinery.instance);
        if (!builtins || !PyDict_CheckExact(builtins) || !instance_dict || !*instance_dict ||
            !PyDict_CheckExact(*instance_dict))
            return false;
        PyObject* module_dict = PyModule_GetDict(module);
        out = {module_dict,
               dict_version(module_dict),
               builtins,
               dict_version(builtins),
               dict_version(PyModule_GetDict(machinery.module)),
               *instance_dict,
               dict_version(*instance_dict),
               type->tp_version_tag};
        return true;
    }
};

// What the checks read when they last held, if they read it all by version, and which checks.
Stamp held;
bool (*held_checks)(PyObject*) = nullptr;
bool holding = false;

}  // namespace

bool holds(PyObject* module, bool (*checks)(PyObject* module)) {
    Stamp now;
    const bool versioned = Stamp::read(module, now);
    if (versioned && holding && checks == held_checks && now == held && random_objects_untouched()) return true;
    holding = false;
    if (!checks(module)) return false;
    // The versions as they were before the checks: whatever the checks themselves changed (they
    // may run Python code) shows in the next call's, which then runs them again.
    holding = versioned;
    held = now;
    held_checks = checks;
    return true;
}

}  // namespace tesselon::version_cache
