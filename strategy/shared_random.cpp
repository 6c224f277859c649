#include "shared_random.hpp"

#include "random_machinery.hpp"

namespace tesselon {
namespace {

RandomObject& in_place() noexcept { return *reinterpret_cast<RandomObject*>(machinery.instance); }

[[noreturn]] void unexpected_state(Where where) {
    raise(PyExc_SystemError, "unexpected state of the random generator", where);
}

}  // namespace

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
