#include "random_machinery.hpp"

#include "names.hpp"

namespace tesselon {
namespace {

// What `random.<name>` gives, or nothing when it is missing. A module of the exact module
// type answers from its dict, as getattr would for a name that the type itself lacks; only a
// missing name would go on to the module's __getattr__, and a missing name fails the checks.
Ref module_entry(PyObject* random, const Name& name, Where where) {
    if (!PyModule_CheckExact(random)) return attr_or(random, name, Ref(), where);
    PyObject* found = PyDict_GetItemWithError(PyModule_GetDict(random), name.object(where));
    if (!found && PyErr_Occurred()) raise_current(where);
    return Ref::borrow(found);
}

// The generator's methods as captured, found on the type where the instance looks them up
// (randint is reached through the module's bound method instead).
bool methods_untouched(Where where) {
    PyTypeObject* type = machinery.type;
    return type->tp_getattro == PyObject_GenericGetAttr &&
           type_entry(type, names::randrange, where) == machinery.randrange &&
           type_entry(type, names::_randbelow, where) == machinery.randbelow &&
           type_entry(type, names::getrandbits, where) == machinery.getrandbits && functions_untouched();
}

// An instance attribute would shadow the class's methods.
bool shadowed(PyObject* instance, Where where) {
    Ref dict = check(PyObject_GenericGetDict(instance, nullptr), where);
    PyObject* const names[] = {names::randrange.object(where), names::_randbelow.object(where),
                               names::getrandbits.object(where)};
    for (PyObject* name : names)
        if (check(PyDict_Contains(dict, name), where)) return true;
    return false;
}

}  // namespace

bool random_untouched(PyObject* module, Where where) {
    if (!machinery.module) return false;
    // A `random` that is not defined is the rules' NameError only at a spin: a session that
    // never spins plays on without it.
    Ref random = lookup_if_defined(module, names::random, where);
    if (random.get() != machinery.module) return false;
    Ref instance = module_entry(random, names::_inst, where);
    if (instance.get() != machinery.instance || Py_TYPE(instance.get()) != machinery.type) return false;
    Ref bound = module_entry(random, names::randint, where);
    if (!bound || !PyMethod_Check(bound.get()) || PyMethod_GET_SELF(bound.get()) != machinery.instance ||
        PyMethod_GET_FUNCTION(bound.get()) != machinery.randint)
        return false;
    Ref index = module_entry(random, names::_index, where);
    return index.get() == machinery.index && methods_untouched(where) && !shadowed(instance, where);
}

}  // namespace tesselon
