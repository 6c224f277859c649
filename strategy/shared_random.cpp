#include "shared_random.hpp"

namespace tesselon {
namespace {

// Kept for the life of the process, like the modules that hold them.
struct Machinery {
    PyObject* module = nullptr;       // the `random` module
    PyObject* instance = nullptr;     // random._inst
    PyObject* randint = nullptr;      // Random.randint, as bound into random.randint
    PyObject* randrange = nullptr;    // Random.randrange
    PyObject* randbelow = nullptr;    // Random._randbelow
    PyObject* index = nullptr;        // random._index, which randrange applies to its bounds
    PyObject* getrandbits = nullptr;  // the C generator's getrandbits
    PyObject* getstate = nullptr;     // the C generator's own getstate / setstate
    PyObject* setstate = nullptr;
} machinery;

Name inst_name{"_inst"}, index_name{"_index"}, randint_name{"randint"}, randrange_name{"randrange"},
    randbelow_name{"_randbelow"},
    getrandbits_name{"getrandbits"}, getstate_name{"getstate"}, setstate_name{"setstate"}, func_name{"__func__"},
    random_name{"random"};

bool same_attr(PyObject* owner, const Name& name, PyObject* expected, Where where) {
    Ref now = attr(owner, name, where);
    return now.get() == expected;
}

// An instance attribute would shadow the class's method.
bool shadowed(PyObject* instance, const Name& name, Where where) {
    Ref dict = check(PyObject_GenericGetDict(instance, nullptr), where);
    PyObject* found = PyDict_GetItemWithError(dict, name.object(where));
    if (!found && PyErr_Occurred()) raise_current(where);
    return found != nullptr;
}

}  // namespace

void SharedRandom::capture(PyObject* random_module, Where where) {
    Ref instance = attr(random_module, inst_name, where);
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(instance.get()));
    Ref bound = attr(random_module, randint_name, where);
    Ref randint = attr(bound, func_name, where);
    Ref randrange = attr(type, randrange_name, where), randbelow = attr(type, randbelow_name, where);
    Ref getrandbits = attr(type, getrandbits_name, where);
    Ref index = attr(random_module, index_name, where);
    Ref c_module = check(PyImport_ImportModule("_random"), where);
    Ref c_type = attr(c_module, Name{"Random"}, where);
    Ref getstate = attr(c_type, getstate_name, where), setstate = attr(c_type, setstate_name, where);
    machinery = {Py_NewRef(random_module), instance.release(), randint.release(), randrange.release(),
                 randbelow.release(), index.release(), getrandbits.release(), getstate.release(),
                 setstate.release()};
}

bool SharedRandom::usable(PyObject* module, Where where) {
    if (!machinery.module) return false;
    Ref random = lookup(module, random_name, where);
    if (random.get() != machinery.module) return false;
    Ref instance = attr(random, inst_name, where);
    if (instance.get() != machinery.instance) return false;
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(instance.get()));
    Ref bound = attr(random, randint_name, where);
    if (!PyMethod_Check(bound.get()) || PyMethod_GET_SELF(bound.get()) != machinery.instance ||
        PyMethod_GET_FUNCTION(bound.get()) != machinery.randint)
        return false;
    return same_attr(random, index_name, machinery.index, where) &&
           same_attr(type, randrange_name, machinery.randrange, where) &&
           same_attr(type, randbelow_name, machinery.randbelow, where) &&
           same_attr(type, getrandbits_name, machinery.getrandbits, where) &&
           !shadowed(instance, randrange_name, where) && !shadowed(instance, randbelow_name, where) &&
           !shadowed(instance, getrandbits_name, where);
}

void SharedRandom::load(Where where) {
    Ref state = call(machinery.getstate, {machinery.instance}, where);
    if (!PyTuple_Check(state.get()) || PyTuple_GET_SIZE(state.get()) != MT19937::n + 1)
        raise(PyExc_SystemError, "unexpected state of the random generator", where);
    for (int i = 0; i < MT19937::n; ++i) {
        unsigned long word = PyLong_AsUnsignedLong(PyTuple_GET_ITEM(state.get(), i));
        if (word == static_cast<unsigned long>(-1) && PyErr_Occurred()) raise_current(where);
        stream_.mt.state[i] = static_cast<std::uint32_t>(word);
    }
    long index = PyLong_AsLong(PyTuple_GET_ITEM(state.get(), MT19937::n));
    if (index == -1 && PyErr_Occurred()) raise_current(where);
    if (index < 0 || index > MT19937::n) raise(PyExc_SystemError, "unexpected state of the random generator", where);
    stream_.mt.index = static_cast<int>(index);
    stream_.start();
    loaded_state_ = std::move(state);
    loaded_ = true;
}

void SharedRandom::flush(Where where) {
    if (!loaded_) return;
    Ref state = check(PyTuple_New(MT19937::n + 1), where);
    const bool same_words = !stream_.twisted();
    for (int i = 0; i < MT19937::n; ++i)
        PyTuple_SET_ITEM(state.get(), i,
                         same_words ? Py_NewRef(PyTuple_GET_ITEM(loaded_state_.get(), i))
                                    : check(PyLong_FromUnsignedLong(stream_.mt.state[i]), where).release());
    PyTuple_SET_ITEM(state.get(), MT19937::n, integer(stream_.index(), where).release());
    call(machinery.setstate, {machinery.instance, state}, where);
    loaded_state_ = Ref();
    loaded_ = false;
}

void SharedRandom::check_signals(Where where) {
    flush(where);
    tesselon::check_signals(where);
    load(where);
}

SharedRandom::~SharedRandom() {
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
