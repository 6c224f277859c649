// The entries of the dicts the module's functions return.
#pragma once
#include "api.hpp"

namespace tesselon::odds {

inline void set(PyObject* dict, const char* key, Ref value) { check(PyDict_SetItemString(dict, key, value)); }
inline void set(PyObject* dict, const char* key, double value) { set(dict, key, floating(value)); }

}  // namespace tesselon::odds
