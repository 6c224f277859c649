// The success estimate, which Tesselon_Percentage returns and the search makes of each chip.
#pragma once
#include "api.hpp"
#include "shared_random.hpp"
#include "simulator.hpp"

namespace tesselon {

// print(line) through the namespace: the line each of the two says before it estimates.
void say(PyObject* module, const char* line);

// round(successes * 100 / repetition, 2), in percent: the sessions played one after another,
// each by whatever `Tesselon_Simulator` names in the namespace when it starts. `shared` is left
// loaded; the caller flushes it.
Ref estimate(PyObject* module, const simulator::Settings& settings, SharedRandom& shared);

}  // namespace tesselon
