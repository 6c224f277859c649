// The success estimate: the share of `repetition` simulated sessions that reach the goal.
#include "estimate.hpp"

#include "builtin_round.hpp"
#include "entry_points.hpp"
#include "names.hpp"
#include "repetition.hpp"
#include "staking.hpp"

#include <memory>

namespace tesselon {

void say(PyObject* m, const char* line) {
    Ref message = text(line);
    call(lookup(m, names::print), {message});
}

Ref estimate(PyObject* m, const simulator::Settings& settings, SharedRandom& shared) {
    const long successes = simulator::count_successes(m, settings, rules::repetition, shared);
    Ref share = true_divide(integer(successes * 100), integer(rules::repetition));
    // A share of whole tenths is the double nearest its decimal value, which is what the builtin
    // round to two places gives back: only another round is called. Either way no Python code
    // of ours runs, as the native sessions need.
    if (builtin_round_in(m)) return share;
    return staking::round2(m, share);
}

Ref Tesselon_Percentage(PyObject* module, PyObject* const* args) {
    say(module, "Please wait while calculating the probability ...");
    auto shared = std::make_unique<SharedRandom>();
    return estimate(module, {args[0], args[1], args[2], args[3]}, *shared);
}

}  // namespace tesselon
