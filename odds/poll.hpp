// The solves' check: Ctrl-C ends them, and other threads run meanwhile, as they would beside
// a loop in Python. The solves hold no Python object, so nothing needs checking again.
#pragma once
#include "api.hpp"

namespace tesselon::odds {

inline void poll() { let_threads_run(); }

}  // namespace tesselon::odds
