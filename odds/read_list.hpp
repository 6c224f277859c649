// An iterable of amounts read once into a list, as a Python loop over it would read it.
#pragma once
#include "api.hpp"

namespace tesselon::odds {

// A long or endless iterable answers Ctrl-C, and lets other threads run, while it is read.
Ref read_list(PyObject* iterable);

}  // namespace tesselon::odds
