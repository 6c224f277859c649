#include "shared_random.hpp"

#include "caught.hpp"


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
    bool in_place = false;            // the instance's words are read and written where they lie
    draws::Classify classify = nullptr;
} machinery;

Name inst_name{"_inst"}, index_name{"_index"}, randint_name{"randint"}, randrange_name{"randrange"},
    randbelow_name{"_randbelow"}, getrandbits_name{"getrandbits"}, getstate_name{"getstate"},
    setstate_name{"setstate"}, random_name{"random"};

bool same_attr(PyObject* owner, const Name& name, PyObject* expected, Where where) {
    Ref now = attr(owner, name, where);
    return now.get() == expected;
}

// An instance attribute would shadow the class's methods.
bool shadowed(PyObject* instance, Where where) {
    Ref dict = check(PyObject_GenericGetDict(instance, nullptr), where);
    if (PyDict_GET_SIZE(dict.get()) == 0) return false;
    for (const Name* name : {&randrange_name, &randbelow_name, &getrandbits_name}) {
        PyObject* found = PyDict_GetItemWithError(dict, name->object(where));
        if (found) return true;
        if (PyErr_Occurred()) raise_current(where);
    }
    return false;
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
    try {
        Ref instance = attr(random_module, inst_name, where);
        Ref c_module = check(PyImport_ImportModule("_random"), where);
        Ref c_type = attr(c_module, Name{"Random"}, where);
        if (!PyType_Check(c_type.get()) ||
            !PyObject_TypeCheck(instance.get(), reinterpret_cast<PyTypeObject*>(c_type.get())))
            return;
        PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(instance.get()));
        Ref randint = attr(type, randint_name, where);
        Ref randrange = attr(type, randrange_name, where), randbelow = attr(type, randbelow_name, where);
        Ref getrandbits = attr(type, getrandbits_name, where);
        Ref index = attr(random_module, index_name, where);
        Ref getstate = attr(c_type, getstate_name, where), setstate = attr(c_type, setstate_name, where);
        const bool agrees = !copy && layout_agrees(instance, c_type, getstate, where);
        machinery = {Py_NewRef(random_module),
                     instance.get(),
                     reinterpret_cast<PyTypeObject*>(Py_NewRef(type)),
                     randint.release(),
                     randrange.release(),
                     randbelow.release(),
                     index.release(),
                     getrandbits.release(),
                     getstate.release(),
                     setstate.release(),
                     agrees,
                     draws::classifier(path)};
        instance.release();
    } catch (const PyError&) {
        // What the engine needs of `random` is not there: every spin calls random.randint. An
        // interrupt or a lack of memory is no such answer and fails the import.
        Caught caught;
        if (!caught.is(PyExc_Exception)) caught.reraise(where);
    }
}

bool SharedRandom::usable(PyObject* module, Where where) {
    if (!machinery.module) return false;
    Ref random = lookup(module, random_name, where);
    if (random.get() != machinery.module) return false;
    Ref instance = attr(random, inst_name, where);
    if (instance.get() != machinery.instance || Py_TYPE(instance.get()) != machinery.type) return false;
    Ref bound = attr(random, randint_name, where);
    if (!PyMethod_Check(bound.get()) || PyMethod_GET_SELF(bound.get()) != machinery.instance ||
        PyMethod_GET_FUNCTION(bound.get()) != machinery.randint)
        return false;
    PyObject* type = reinterpret_cast<PyObject*>(machinery.type);
    return same_attr(random, index_name, machinery.index, where) &&
           same_attr(type, randrange_name, machinery.randrange, where) &&
           same_attr(type, randbelow_name, machinery.randbelow, where) &&
           same_attr(type, getrandbits_name, machinery.getrandbits, where) && !shadowed(instance, where);
}

void SharedRandom::load(Where where) {
    if (machinery.in_place) {
        RandomObject& object = in_place();
        if (object.index < 0 || object.index > MT19937::n) unexpected_state(where);
        stream_.start(object.state, object.index, machinery.classify);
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
        stream_.start(words_, static_cast<int>(index), machinery.classify);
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
