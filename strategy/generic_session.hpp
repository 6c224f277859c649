// The generic path: one simulated session played on interpreter numbers with the interpreter's
// own protocol, as the rules' Python code plays it. It serves every number type, and takes over
// a native session whose next spin could leave the fast range.
#pragma once
#include "api.hpp"
#include "plan.hpp"
#include "spin_loop.hpp"

namespace tesselon::simulator {

// The four settings of a session, as the caller passed them.
struct Settings {
    PyObject* base_unit;
    PyObject* initial_balance;
    PyObject* goal;
    PyObject* max_loss;
};

// Plays one session, drawing each spin with `random.randint(0, 36)` resolved through the
// namespace. Returns whether the final balance reached the goal.
bool play(PyObject* module, const Settings& settings);

// Goes on with a native session from the start of a spin, on the objects Python would hold at
// that point. Nothing is rounded again: the host may have rebound `round` since the session
// began. The generator must have been flushed.
bool resume(PyObject* module, const Settings& settings, const rules::Plan& plan, const fast::State& state);

}  // namespace tesselon::simulator
