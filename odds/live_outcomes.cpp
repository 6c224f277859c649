// live_outcomes: the live session's outcome words, from the live sweep; and the same from the
// chain solved state by state, the sweep's independent check.
#include "arguments.hpp"
#include "corner_levels.hpp"
#include "entry_points.hpp"
#include "live_chain.hpp"
#include "live_odds.hpp"
#include "live_sweep.hpp"
#include "poll.hpp"
#include "results.hpp"
#include "solver_range.hpp"

#include <algorithm>
#include <cstdio>

namespace tesselon::odds {
namespace {

// The levels a table's corner limit lets a session play.
int corner_levels_of(const Lattice& lattice, PyObject* max_corner) {
    check_amount(max_corner, "max_corner");
    return corner_levels(lattice, amount_value(max_corner));
}

Ref outcomes_dict(const Lattice& lattice, const LiveOdds& odds) {
    const double unit = static_cast<double>(lattice.unit) / 100.0;
    Ref dict = check(PyDict_New());
    set(dict, "Won", odds.chance[won]);
    set(dict, "Lost", odds.chance[lost]);
    set(dict, "Table Limit", odds.chance[table_limit]);
    set(dict, "Tied", odds.chance[tied]);
    set(dict, "expected_spins", odds.spins);
    set(dict, "expected_loss", -odds.final_sum * unit);
    return dict;
}

}  // namespace

LiveOdds live_odds(const Lattice& lattice, PyObject* max_corner, const char* base_name) {
    const int levels = corner_levels_of(lattice, max_corner);
    if (!makes_no_pass(lattice, levels)) check_span(lattice, base_name);
    LiveOdds odds;
    sweep_live(lattice, levels, poll, odds);
    // Over the widest spans the sweep's rounding can lift a chance a few ulps past 1, which no
    // chance is.
    for (double& chance : odds.chance) chance = std::min(chance, 1.0);
    return odds;
}

Ref live_outcomes(PyObject*, PyObject* const* args) {
    const Lattice lattice = lattice_of(args[0], args[1], args[2], args[3]);
    return outcomes_dict(lattice, live_odds(lattice, args[4]));
}

Ref live_outcomes_direct(PyObject*, PyObject* const* args) {
    const Lattice lattice = lattice_of(args[0], args[1], args[2], args[3]);
    const int levels = corner_levels_of(lattice, args[4]);
    const std::int64_t deficits = lattice.goal - lattice.lowest_final();
    if (deficits > max_live_deficits)
        raise_format(PyExc_ValueError, Where::current(),
                     "base_unit is too fine for these settings: goal and stop-loss span %lld steps of 3 * base_unit, "
                     "the live solve handles at most 2097152",
                     static_cast<long long>(deficits));
    if (live_work(lattice) > max_live_work) {
        char work[32];
        std::snprintf(work, sizeof work, "%.3g", live_work(lattice));
        raise_format(PyExc_ValueError, Where::current(),
                     "base_unit is too fine for these settings: the live solve would take %s steps, at most 4e8", work);
    }
    LiveOdds odds;
    solve_live(lattice, levels, poll, odds);
    return outcomes_dict(lattice, odds);
}

}  // namespace tesselon::odds
