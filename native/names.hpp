// Every name the layer over the C API interns. Each is called by the name it interns; where C++
// reserves or defines that name (a keyword, a macro, two leading underscores or one and a
// capital), without the underscores around it and with one after it.
#pragma once
#include "api.hpp"

namespace tesselon::native_names {

inline Name enter_{"__enter__"}, exit_{"__exit__"}, environ_{"environ"}, get{"get"};

}  // namespace tesselon::native_names
