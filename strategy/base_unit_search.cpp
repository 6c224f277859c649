// The search for the best base unit: an estimate for each chip the table offers.
#include "entry_points.hpp"
#include "estimate.hpp"
#include "host.hpp"
#include "iteration.hpp"
#include "names.hpp"

#include <chrono>
#include <memory>

namespace tesselon {
namespace {

// Comparing these runs no Python code, so the generator's state may stay with us.
bool plain_number(PyObject* x) { return PyLong_CheckExact(x) || PyFloat_CheckExact(x); }

}  // namespace

Ref Tesselon_Optimal_Base_Unit(PyObject* module, PyObject* const* args) {
    PyObject *casino = args[0], *table = args[1], *currency = args[2];
    PyObject *initial_balance = args[3], *goal = args[4], *max_loss = args[5];
    say(module, "Please wait while calculating the optimal base unit ...");
    Ref percentages = new_list();
    Ref base_units = host::wheelmate(module, names::get_base_units, {casino, table, currency});
    Ref candidates = iterate(base_units);
    // One read of the generator's state serves every candidate, as long as nothing between
    // their estimates can run Python code.
    auto owned = std::make_unique<SharedRandom>();
    SharedRandom& shared = *owned;
    const bool plain_settings = plain_number(initial_balance) && plain_number(goal) && plain_number(max_loss);
    const bool plain_sequence = PyList_CheckExact(base_units.get()) || PyTuple_CheckExact(base_units.get());
    // One object for every excluded candidate, as the rules' constant is: an endless sequence of
    // them then grows the list by a pointer each.
    Ref excluded = floating(0.0);
    // Neither the candidates the filter excludes nor short estimates run Python code, which would
    // answer signals and let other threads run: the loop does it after every 1024 candidates, and
    // after an estimate once a millisecond has passed since it last did.
    using Clock = std::chrono::steady_clock;
    constexpr auto turn_every = std::chrono::milliseconds(1);
    Clock::time_point turn_due = Clock::now() + turn_every;
    bool estimated = false;
    for (unsigned long count = 1;; ++count) {
        if (!plain_sequence) shared.flush();
        if ((count & 0x3ff) == 0 || (estimated && Clock::now() >= turn_due)) {
            // The state goes back first: a signal handler, or another thread, may draw.
            shared.flush();
            let_threads_run();
            turn_due = Clock::now() + turn_every;
            estimated = false;
        }
        Ref base_unit = next_item(candidates);
        if (!base_unit) break;
        if (!plain_settings || !plain_number(base_unit)) shared.flush();
        const bool admitted =
            less_equal(base_unit, goal) && less_equal(base_unit, initial_balance) && less_equal(base_unit, max_loss);
        if (admitted) {
            append(percentages, estimate(module, {base_unit, initial_balance, goal, max_loss}, shared));
            estimated = true;
        } else {
            append(percentages, excluded);
        }
    }
    shared.flush();
    Ref max_percentage = call(lookup(module, names::max), {percentages});
    Ref index = call(attr(percentages, names::index), {max_percentage});
    Ref chosen = check(PyObject_GetItem(base_units, index));
    return check(PyTuple_Pack(2, chosen.get(), max_percentage.get()));
}

}  // namespace tesselon
