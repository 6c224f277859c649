// The simulator as a call plays it: natively on the generator's mirror when that gives the
// rules' answer and generator state, else on interpreter numbers (generic_session.hpp).
#pragma once
#include "api.hpp"
#include "generic_session.hpp"
#include "shared_random.hpp"

namespace tesselon::simulator {

// One session as a single call plays it.
bool simulate(PyObject* module, const Settings& settings);

// How many of `sessions` sessions answer "yes" when each is played by whatever
// `Tesselon_Simulator` names in the namespace when it starts. `shared` may already hold
// the generator's state (loaded by an earlier estimate of the same call) and is left
// loaded for the next; the caller flushes it.
long count_successes(PyObject* module, const Settings& settings, long sessions, SharedRandom& shared);

}  // namespace tesselon::simulator
