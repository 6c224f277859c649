#include "profile.hpp"

#include "arguments.hpp"
#include "entry_points.hpp"
#include "estimate_range.hpp"
#include "poll.hpp"
#include "results.hpp"
#include "solver_range.hpp"

namespace tesselon::odds {
namespace {

// The bound on |success - the true chance| of a solve's midpoint.
double bound_of(const SessionOdds& odds) noexcept {
    return 0.5 * (odds.success_high - odds.success_low) + odds.rounding + 1e-16;
}

// No bet fits at the start: the session ends where it began.
bool no_bet(const Lattice& lattice) noexcept { return !lattice.fits(1, 0); }

SessionOdds session_odds(const Lattice& lattice, const char* base_name, const Tolerance& tolerance) {
    check_span(lattice, base_name);
    SessionOdds odds;
    if (!solve_session(lattice, tolerance, poll, odds))
        raise_format(PyExc_ValueError, Where::current(),
                     "%s: the session needs more than %lld high-water marks to solve (at most 2**29, and none "
                     "past 2**40)",
                     base_name, static_cast<long long>(highs_limit(lattice)));
    return odds;
}

Ref profile_dict(const Profile& profile) {
    Ref dict = check(PyDict_New());
    set(dict, "success", profile.success);
    set(dict, "error_bound", profile.error_bound);
    set(dict, "expected_spins", profile.spins);
    set(dict, "expected_wagered", profile.wagered);
    set(dict, "expected_final_balance", profile.final_balance);
    set(dict, "expected_loss", profile.loss);
    set(dict, "estimate_range", estimate_range(range_of(binomial(profile.success))));
    return dict;
}

}  // namespace

Profile profile_of(const Lattice& lattice, const Tolerance& tolerance, const char* base_name) {
    const double unit = static_cast<double>(lattice.unit) / 100.0;
    const double initial = rules::cents_value(lattice.initial);
    if (no_bet(lattice)) return {lattice.goal <= 0 ? 1.0 : 0.0, 0.0, 0.0, 0.0, initial, 0.0};
    SessionOdds odds = session_odds(lattice, base_name, tolerance);
    // The floating-point part of the bound grows with the highs a session climbs: where it
    // leaves the promised bound too little room, the solve runs again to a range that much
    // narrower. Settings of a few thousand steps never need it.
    if (tolerance.success == promised.success && lattice.goal > odds.lowest_final && bound_of(odds) > promised_bound) {
        const double room = promised_bound - 1e-16 - 1.25 * odds.rounding;
        if (room >= 0.1 * promised.success) odds = session_odds(lattice, base_name, {room, tolerance.expectations});
    }
    Profile profile;
    if (lattice.goal <= odds.lowest_final) {
        profile.success = 1.0;  // every final balance answers "yes"
        profile.error_bound = 0.0;
    } else {
        profile.success = 0.5 * (odds.success_low + odds.success_high);
        profile.error_bound = bound_of(odds);
    }
    // The unresolved mass stops at a high H past the cut. From there the session wagers
    // 37 * (H - E[final]) on average (each stake loses 1/37 of itself), and its final balance
    // lies in [lowest_final, H]: the solve estimates which share of that range it wagers.
    const double tail = odds.tail();
    const double wagered = odds.wagered + odds.tail_share * 37.0 * tail;
    const double final_k = odds.final_sum + odds.unresolved_highs - odds.tail_share * tail;
    profile.wagered = wagered * unit;
    profile.spins = odds.spins_estimate;
    profile.final_balance = initial + final_k * unit;
    profile.loss = -final_k * unit;
    return profile;
}

Ref success_probability(PyObject*, PyObject* const* args) {
    return floating(profile_of(lattice_of(args[0], args[1], args[2], args[3]), chance_only).success);
}

Ref session_profile(PyObject*, PyObject* const* args) {
    return profile_dict(profile_of(lattice_of(args[0], args[1], args[2], args[3]), with_expectations));
}

// session_profile solved to other tolerances: the tests and the benchmark check the bound
// and the expectations against far tighter solves.
Ref session_profile_at(PyObject*, PyObject* const* args) {
    const Lattice lattice = lattice_of(args[0], args[1], args[2], args[3]);
    double tolerance[2];
    const char* names[2] = {"tolerance", "expectation_tolerance"};
    for (int i = 0; i < 2; ++i) {
        tolerance[i] = PyFloat_AsDouble(args[4 + i]);
        if (tolerance[i] == -1.0 && PyErr_Occurred()) raise_current(Where::current());
        if (!(tolerance[i] >= 1e-15 && tolerance[i] <= 1e-3))
            raise_format(PyExc_ValueError, Where::current(), "%s must lie in [1e-15, 1e-3], not %R", names[i],
                         args[4 + i]);
    }
    return profile_dict(profile_of(lattice, {tolerance[0], tolerance[1]}));
}

}  // namespace tesselon::odds
