#include "entry.hpp"

#include <new>
#include <stdexcept>
#include <string>

namespace tesselon {

static bool wrong_count(const Signature& sig, Py_ssize_t given) {
    PyErr_Format(PyExc_TypeError, "%s() takes exactly %zu positional argument%s (%zd given)", sig.name, sig.count,
                 sig.count == 1 ? "" : "s", given);
    return false;
}

// "missing 2 required positional arguments: 'a' and 'b'", worded as for a Python function.
static bool missing(const Signature& sig, PyObject** bound) {
    std::string names;
    std::size_t total = 0;
    for (std::size_t i = 0; i < sig.count; ++i)
        if (!bound[i]) ++total;
    std::size_t seen = 0;
    for (std::size_t i = 0; i < sig.count; ++i) {
        if (bound[i]) continue;
        ++seen;
        if (seen > 1) names += total == 2 ? " and " : (seen == total ? ", and " : ", ");
        names += '\'';
        names += sig.params[i];
        names += '\'';
    }
    PyErr_Format(PyExc_TypeError, "%s() missing %zu required positional argument%s: %s", sig.name, total,
                 total == 1 ? "" : "s", names.c_str());
    return false;
}

bool bind(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** bound) noexcept {
    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    if (static_cast<std::size_t>(nargs) > sig.count || (nkw == 0 && static_cast<std::size_t>(nargs) != sig.count))
        return wrong_count(sig, nargs);
    for (std::size_t i = 0; i < sig.count; ++i) bound[i] = i < static_cast<std::size_t>(nargs) ? args[i] : nullptr;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        if (!PyUnicode_Check(key)) {
            PyErr_Format(PyExc_TypeError, "%s() keywords must be strings", sig.name);
            return false;
        }
        std::size_t i = 0;
        while (i < sig.count && PyUnicode_CompareWithASCIIString(key, sig.params[i]) != 0) ++i;
        if (i == sig.count) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", sig.name, key);
            return false;
        }
        if (bound[i]) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", sig.name, sig.params[i]);
            return false;
        }
        bound[i] = args[nargs + k];
    }
    for (std::size_t i = 0; i < sig.count; ++i)
        if (!bound[i]) return missing(sig, bound);
    return true;
}

void add_traceback(const char* traceback_name, const PyError& error) noexcept {
    _PyTraceback_Add(traceback_name, error.where.file_name(), static_cast<int>(error.where.line()));
}

PyObject* fail(const Signature& sig) noexcept {
    try {
        throw;
    } catch (const PyError& e) {
        add_traceback(sig.traceback_name, e);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::overflow_error& e) {
        PyErr_SetString(PyExc_OverflowError, e.what());
    } catch (const std::invalid_argument& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unknown C++ exception");
    }
    return nullptr;
}

}  // namespace tesselon
