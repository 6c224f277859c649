// One simulated session of the strategy against the interpreter's random generator.
#pragma once
#include "api.hpp"
#include "shared_random.hpp"

namespace tesselon::simulator {

// The four settings of a session, as the caller passed them.
struct Settings {
    PyObject* base_unit;
    PyObject* initial_balance;
    PyObject* goal;
    PyObject* max_loss;
};

// Remembers, at import, what the fast path must find untouched later: the shared random
// generator's machinery and the builtin round.
void capture(PyObject* module, Where where = Where::current());

// Whether `round` in the namespace is the interpreter's own round, as found there at import.
bool builtin_round_in(PyObject* module);

// Plays one session on interpreter numbers, drawing each spin with `random.randint(0, 36)`
// resolved through the namespace. Returns whether the final balance reached the goal.
bool play(PyObject* module, const Settings& settings);

// One session as a single call plays it: natively when that gives the same answer and the
// same generator state, else on interpreter numbers.
bool simulate(PyObject* module, const Settings& settings);

// How many of `sessions` sessions answer "yes" when each is played by whatever
// `Tesselon_Simulator` names in the namespace when it starts. `shared` may already hold
// the generator's state (loaded by an earlier estimate of the same call) and is left
// loaded for the next; the caller flushes it.
long count_successes(PyObject* module, const Settings& settings, long sessions, SharedRandom& shared);

}  // namespace tesselon::simulator
