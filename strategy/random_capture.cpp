#include "random_machinery.hpp"

#include "caught.hpp"
#include "draw_path.hpp"
#include "names.hpp"

namespace tesselon {

Machinery machinery;

namespace {

// Whether the machinery found at import is the standard library's own, not a host's put in
// place before it: the three methods are functions of the random module under their own names
// (their code included) with its defaults, getrandbits is the C generator's, and _index is
// operator.index.
bool standard(PyObject* random_module, const Ref (&functions)[3], PyObject* getrandbits, PyObject* c_type,
              PyObject* index, Where where) {
    static const char* const qualnames[] = {"Random.randint", "Random.randrange", "Random._randbelow_with_getrandbits"};
    if (!PyModule_Check(random_module)) return false;
    PyObject* globals = PyModule_GetDict(random_module);
    for (int i = 0; i < 3; ++i) {
        PyObject* function = functions[i].get();
        if (!function || !PyFunction_Check(function) || PyFunction_GET_GLOBALS(function) != globals) return false;
        PyObject* qualname = reinterpret_cast<PyCodeObject*>(PyFunction_GET_CODE(function))->co_qualname;
        if (!PyUnicode_Check(qualname) || PyUnicode_CompareWithASCIIString(qualname, qualnames[i]) != 0) return false;
    }
    // randrange(self, start, stop=None, step=_ONE); the other two have no defaults.
    PyObject* defaults = PyFunction_GET_DEFAULTS(functions[1].get());
    PyObject* one = PyDict_GetItemWithError(globals, names::ONE_.object(where));
    if (!one && PyErr_Occurred()) raise_current(where);
    if (PyFunction_GET_DEFAULTS(functions[0].get()) || PyFunction_GET_DEFAULTS(functions[2].get()) || !defaults ||
        PyTuple_GET_SIZE(defaults) != 2 || PyTuple_GET_ITEM(defaults, 0) != Py_None ||
        PyTuple_GET_ITEM(defaults, 1) != one)
        return false;
    if (!getrandbits || type_entry(reinterpret_cast<PyTypeObject*>(c_type), names::getrandbits, where) != getrandbits)
        return false;
    Ref operator_module = check(PyImport_ImportModule("_operator"), where);
    return attr(operator_module, names::index, where).get() == index;
}

// Whether the words and index in the instance's memory are the ones getstate() reports.
bool layout_agrees(PyObject* instance, PyObject* c_type, PyObject* getstate, Where where) {
    if (reinterpret_cast<PyTypeObject*>(c_type)->tp_basicsize != static_cast<Py_ssize_t>(sizeof(RandomObject)))
        return false;
    Ref state = call(getstate, {instance}, where);
    if (!PyTuple_Check(state.get()) || PyTuple_GET_SIZE(state.get()) != MT19937::n + 1) return false;
    const auto* object = reinterpret_cast<const RandomObject*>(instance);
    for (int i = 0; i <= MT19937::n; ++i) {
        const unsigned long word = PyLong_AsUnsignedLong(PyTuple_GET_ITEM(state.get(), i));
        if (word == static_cast<unsigned long>(-1) && PyErr_Occurred()) raise_current(where);
        const unsigned long actual = i < MT19937::n ? object->state[i] : static_cast<unsigned long>(object->index);
        if (word != actual) return false;
    }
    return true;
}

}  // namespace

void capture_random(PyObject* random_module, Where where) {
    // TESSELON_STATE=copy keeps to getstate/setstate, for the tests of that path.
    const bool copy = equals(environment("TESSELON_STATE", where), "copy");
    const draws::Path path = draws::requested_path(where);
    // What the engine needs of `random` may not be there: then every spin calls random.randint.
    // An interrupt or a lack of memory is no such answer and fails the import.
    ignoring(
        PyExc_Exception,
        [&] {
            Ref instance = attr(random_module, names::_inst, where);
            Ref c_module = check(PyImport_ImportModule("_random"), where);
            Ref c_type = attr(c_module, names::Random, where);
            if (!PyType_Check(c_type.get()) ||
                !PyObject_TypeCheck(instance.get(), reinterpret_cast<PyTypeObject*>(c_type.get())))
                return;
            PyTypeObject* type = Py_TYPE(instance.get());
            // Held at once: looking up _index, or the checks, may run Python code.
            Ref found[] = {Ref::borrow(type_entry(type, names::randint, where)),
                           Ref::borrow(type_entry(type, names::randrange, where)),
                           Ref::borrow(type_entry(type, names::_randbelow, where))};
            Ref getrandbits = Ref::borrow(type_entry(type, names::getrandbits, where));
            Ref index = attr(random_module, names::_index, where);
            if (!standard(random_module, found, getrandbits, c_type, index, where)) return;
            Ref getstate = attr(c_type, names::getstate, where), setstate = attr(c_type, names::setstate, where);
            const bool agrees = !copy && layout_agrees(instance, c_type, getstate, where);
            machinery = {Py_NewRef(random_module),
                         instance.get(),
                         reinterpret_cast<PyTypeObject*>(Py_NewRef(type)),
                         found[0].release(),
                         found[1].release(),
                         found[2].release(),
                         index.release(),
                         getrandbits.release(),
                         getstate.release(),
                         setstate.release(),
                         {},
                         {},
                         agrees,
                         draws::kernels(path)};
            PyObject* const functions[] = {machinery.randint, machinery.randrange, machinery.randbelow};
            for (int i = 0; i < 3; ++i) {
                machinery.code[i] = Py_NewRef(PyFunction_GET_CODE(functions[i]));
                machinery.defaults[i] = Py_XNewRef(PyFunction_GET_DEFAULTS(functions[i]));
            }
            instance.release();
        },
        where);
}

}  // namespace tesselon
