#include "shared_random.hpp"

#include "caught.hpp"
#include "names.hpp"


namespace tesselon {
namespace {

// CPython 3.12's object of the C generator (Modules/_randommodule.c): the header, the index
// of the next output, the state words. The private layout is used only once it has been seen
// to agree with getstate() on the running interpreter.
struct RandomObject {
    PyObject_HEAD
    int index;
    std::uint32_t state[MT19937::n];
};

// Kept for the life of the process, like the modules that hold them.
struct Machinery {
    PyObject* module = nullptr;       // the `random` module
    PyObject* instance = nullptr;     // random._inst
    PyTypeObject* type = nullptr;     // its exact type, random.Random
    PyObject* randint = nullptr;      // Random.randint, as bound into random.randint
    PyObject* randrange = nullptr;    // Random.randrange
    PyObject* randbelow = nullptr;    // Random._randbelow
    PyObject* index = nullptr;        // random._index, which randrange applies to its bounds
    PyObject* getrandbits = nullptr;  // the C generator's getrandbits
    PyObject* getstate = nullptr;     // the C generator's own getstate / setstate
    PyObject* setstate = nullptr;
    // The code and defaults of the three Python methods, which stay writable on them.
    PyObject* code[3] = {};
    PyObject* defaults[3] = {};
    bool in_place = false;            // the instance's words are read and written where they lie
    draws::Kernels kernels;
} machinery;

// What `random.<name>` gives, or nothing when it is missing. A module of the exact module
// type answers from its dict, as getattr would for a name that the type itself lacks; only a
// missing name would go on to the module's __getattr__, and a missing name fails the checks.
Ref module_entry(PyObject* random, const Name& name, Where where) {
    if (!PyModule_CheckExact(random)) return attr_or(random, name, Ref(), where);
    PyObject* found = PyDict_GetItemWithError(PyModule_GetDict(random), name.object(where));
    if (!found && PyErr_Occurred()) raise_current(where);
    return Ref::borrow(found);
}

// What an attribute lookup on an instance of `type` finds in the type and its bases, before
// the instance's dict and any binding: the object itself, so that a wrapper (a staticmethod
// around the original, say) is not taken for the original.
PyObject* type_entry(PyTypeObject* type, const Name& name, Where where) {
    return _PyType_Lookup(type, name.object(where));
}

// The three Python methods' code and defaults as captured: both stay writable on a function.
bool functions_untouched() noexcept {
    PyObject* const functions[] = {machinery.randint, machinery.randrange, machinery.randbelow};
    for (int i = 0; i < 3; ++i)
        if (PyFunction_GET_CODE(functions[i]) != machinery.code[i] ||
            PyFunction_GET_DEFAULTS(functions[i]) != machinery.defaults[i])
            return false;
    return true;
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

// Whether the machinery found at import is the standard library's own, not a host's put in
// place before it: the three methods are functions of the random module under their own names
// (their code included) with its defaults, getrandbits is the C generator's, and _index is
// operator.index.
bool standard(PyObject* random_module, const Ref (&functions)[3], PyObject* getrandbits, PyObject* c_type,
              PyObject* index, Where where) {
    static const char* const qualnames[] = {"Random.randint", "Random.randrange",
                                            "Random._randbelow_with_getrandbits"};
    if (!PyModule_Check(random_module)) return false;
    PyObject* globals = PyModule_GetDict(random_module);
    for (int i = 0; i < 3; ++i) {
        PyObject* function = functions[i].get();
        if (!function || !PyFunction_Check(function) || PyFunction_GET_GLOBALS(function) != globals) return false;
        PyObject* qualname = reinterpret_cast<PyCodeObject*>(PyFunction_GET_CODE(function))->co_qualname;
        if (!PyUnicode_Check(qualname) || PyUnicode_CompareWithASCIIString(qualname, qualnames[i]) != 0)
            return false;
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

RandomObject& in_place() noexcept { return *reinterpret_cast<RandomObject*>(machinery.instance); }

[[noreturn]] void unexpected_state(Where where) {
    raise(PyExc_SystemError, "unexpected state of the random generator", where);
}

}  // namespace

void SharedRandom::capture(PyObject* random_module, Where where) {
    // TESSELON_STATE=copy keeps to getstate/setstate, and TESSELON_DRAW names the code that
    // screens the draws: for the tests of each path.
    const bool copy = equals(environment("TESSELON_STATE", where), "copy");
    Ref requested = environment("TESSELON_DRAW", where);
    const char* request = PyUnicode_AsUTF8(requested);
    if (!request) raise_current(where);
    draws::Path path = draws::best();
    if (*request && (!draws::named(request, path) || !draws::available(path)))
        raise_format(PyExc_ImportError, where, "TESSELON_DRAW=%S: not a drawing path of this processor "
                     "(scalar, sse2, avx2)", requested.get());
    // What the engine needs of `random` may not be there: then every spin calls random.randint.
    // An interrupt or a lack of memory is no such answer and fails the import.
    ignoring(PyExc_Exception, [&] {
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
    }, where);
}

namespace {

// What no version tag covers: the instance's class, which an assignment to __class__ changes
// in place, the type's attribute lookup, and the three methods' code and defaults.
bool objects_untouched() noexcept {
    return Py_TYPE(machinery.instance) == machinery.type && machinery.type->tp_getattro == PyObject_GenericGetAttr &&
           functions_untouched();
}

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

bool SharedRandom::holds(PyObject* module, bool (*checks)(PyObject* module)) {
    Stamp now;
    const bool versioned = Stamp::read(module, now);
    if (versioned && holding && checks == held_checks && now == held && objects_untouched()) return true;
    holding = false;
    if (!checks(module)) return false;
    // The versions as they were before the checks: whatever the checks themselves changed (they
    // may run Python code) shows in the next call's, which then runs them again.
    holding = versioned;
    held = now;
    held_checks = checks;
    return true;
}

bool SharedRandom::usable(PyObject* module, Where where) {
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

void SharedRandom::load(Where where) {
    if (machinery.in_place) {
        RandomObject& object = in_place();
        if (object.index < 0 || object.index > MT19937::n) unexpected_state(where);
        stream_.start(object.state, object.index, machinery.kernels);
    } else {
        Ref state = call(machinery.getstate, {machinery.instance}, where);
        if (!PyTuple_Check(state.get()) || PyTuple_GET_SIZE(state.get()) != MT19937::n + 1) unexpected_state(where);
        for (int i = 0; i < MT19937::n; ++i) {
            const unsigned long word = PyLong_AsUnsignedLong(PyTuple_GET_ITEM(state.get(), i));
            if (word == static_cast<unsigned long>(-1) && PyErr_Occurred()) raise_current(where);
            words_[i] = static_cast<std::uint32_t>(word);
        }
        const long index = PyLong_AsLong(PyTuple_GET_ITEM(state.get(), MT19937::n));
        if (index == -1 && PyErr_Occurred()) raise_current(where);
        if (index < 0 || index > MT19937::n) unexpected_state(where);
        stream_.start(words_, static_cast<int>(index), machinery.kernels);
        loaded_state_ = std::move(state);
    }
    loaded_ = true;
}

void SharedRandom::flush(Where where) {
    if (!loaded_) return;
    if (machinery.in_place) {
        in_place().index = stream_.index();
        loaded_ = false;
        return;
    }
    Ref state = check(PyTuple_New(MT19937::n + 1), where);
    const bool same_words = !stream_.twisted();
    for (int i = 0; i < MT19937::n; ++i)
        PyTuple_SET_ITEM(state.get(), i,
                         same_words ? Py_NewRef(PyTuple_GET_ITEM(loaded_state_.get(), i))
                                    : check(PyLong_FromUnsignedLong(words_[i]), where).release());
    PyTuple_SET_ITEM(state.get(), MT19937::n, integer(stream_.index(), where).release());
    call(machinery.setstate, {machinery.instance, state}, where);
    loaded_state_ = Ref();
    loaded_ = false;
}

void SharedRandom::close() noexcept {
    if (!loaded_) return;
    PyObject* pending = PyErr_GetRaisedException();
    try {
        flush();
    } catch (const PyError&) {
        // Losing the generator's advance is less bad than hiding the original error.
        if (pending) PyErr_Clear();
    }
    if (pending) PyErr_SetRaisedException(pending);
}

}  // namespace tesselon
