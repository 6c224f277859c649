// The Tesselon_odds module: exact chances and expectations of the strategy's sessions.
#include "live_chain.hpp"
#include "module.hpp"
#include "pacer.hpp"
#include "repetition.hpp"
#include "session_chain.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

namespace tesselon::odds {
namespace {

// The sweep stops at an error_bound of 9.5e-10, rounding aside (which, at most 7.2e-12 in the
// benchmark's table, leaves the whole bound below 1e-9); the estimated part of the expected
// wager is to stay within 5e-4 of the whole (the spins' within 1e-4), which leaves them within a few
// 1e-7 of the exact values (at most 3.1e-7 for the wager and 4.6e-7 for the spins, measured on
// about 350 settings against far tighter solves).
constexpr Tolerance chance_only{9.5e-10, HUGE_VAL}, with_expectations{9.5e-10, 5e-4};
// Steps of 3 * base_unit between the lowest final balance and the goal: past this the
// sweep would need more highs than it may keep (see session_chain.hpp).
constexpr std::int64_t max_span = 5000;
using rules::repetition;  // sessions of one Tesselon_Percentage estimate

// The solves' check: Ctrl-C ends them, and other threads run meanwhile, as they would beside
// a loop in Python. The solves hold no Python object, so nothing needs checking again.
void poll() { let_threads_run(); }

// An amount as the solver takes it: an exact int or float, finite, within amount_limit.
void check_amount(PyObject* x, const char* name) {
    if (!PyLong_CheckExact(x) && !PyFloat_CheckExact(x))
        raise_format(PyExc_TypeError, Where::current(), "%s must be an int or a float, not %.200s", name,
                     Py_TYPE(x)->tp_name);
    double value;
    if (PyLong_CheckExact(x)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(x, &overflow);
        if (v == -1 && PyErr_Occurred()) raise_current(Where::current());
        value = overflow ? static_cast<double>(overflow) * HUGE_VAL : static_cast<double>(v);
    } else {
        value = PyFloat_AS_DOUBLE(x);
        if (!std::isfinite(value))
            raise_format(PyExc_ValueError, Where::current(), "%s must be finite, not %R", name, x);
    }
    if (!(std::fabs(value) <= amount_limit))
        raise_format(PyExc_ValueError, Where::current(), "%s must be at most 1e12 in magnitude, not %R", name, x);
}

double number(PyObject* x) {
    return PyLong_CheckExact(x) ? static_cast<double>(PyLong_AsLongLong(x)) : PyFloat_AS_DOUBLE(x);
}

// The four settings of a session as a lattice, or the reason they are refused.
Lattice lattice_of(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                   const char* base_name = "base_unit") {
    check_amount(base_unit, base_name);
    check_amount(initial_balance, "initial_balance");
    check_amount(goal, "goal");
    check_amount(max_loss, "max_loss");
    // Every balance between the floor and the goal then lies within the plan's exact range.
    if (!(std::fabs(number(initial_balance)) + std::fabs(number(max_loss)) <= amount_limit) ||
        !(std::fabs(number(initial_balance)) + std::fabs(number(goal)) <= amount_limit))
        raise(PyExc_ValueError,
              "initial_balance with max_loss, and initial_balance with goal, must each be at most 1e12 in magnitude "
              "together",
              Where::current());
    if (!(number(base_unit) > 0))
        raise_format(PyExc_ValueError, Where::current(), "%s must be positive, not %R", base_name, base_unit);
    rules::Plan plan;
    Lattice lattice;
    if (!rules::make_plan(base_unit, initial_balance, goal, max_loss, plan, plan_range) ||
        !make_lattice(plan, lattice))
        raise_format(PyExc_ValueError, Where::current(),
                     "%s must be a whole number of cents (its stakes must round as those of a multiple of "
                     "0.01 do), not %R",
                     base_name, base_unit);
    return lattice;
}

// No bet fits at the start: the session ends where it began.
bool no_bet(const Lattice& lattice) noexcept { return !lattice.fits(1, 0); }

SessionOdds session_odds(const Lattice& lattice, const char* base_name, const Tolerance& tolerance) {
    const std::int64_t span = std::max<std::int64_t>(lattice.goal, 1) - lattice.lowest_final();
    if (span > max_span)
        raise_format(PyExc_ValueError, Where::current(),
                     "%s is too fine for these settings: goal and stop-loss span %lld steps of 3 * %s, "
                     "the exact solver handles at most %lld",
                     base_name, static_cast<long long>(span), base_name, static_cast<long long>(max_span));
    SessionOdds odds;
    if (!solve_session(lattice, tolerance, poll, odds))
        raise_format(PyExc_ValueError, Where::current(),
                     "%s: the session needs more than %lld high-water marks to solve (at most 2**24, and none "
                     "past 2**40)",
                     base_name, static_cast<long long>(highs_limit(lattice)));
    return odds;
}

// A session solved, in the API's units.
struct Profile {
    double success, error_bound, spins, wagered, final_balance, loss;
};

Profile profile_of(const Lattice& lattice, const Tolerance& tolerance, const char* base_name = "base_unit") {
    const double unit = static_cast<double>(lattice.unit) / 100.0;
    const double initial = rules::cents_value(lattice.initial);
    if (no_bet(lattice)) return {lattice.goal <= 0 ? 1.0 : 0.0, 0.0, 0.0, 0.0, initial, 0.0};
    const SessionOdds odds = session_odds(lattice, base_name, tolerance);
    Profile profile;
    if (lattice.goal <= odds.lowest_final) {
        profile.success = 1.0;  // every final balance answers "yes"
        profile.error_bound = 0.0;
    } else {
        profile.success = 0.5 * (odds.success_low + odds.success_high);
        profile.error_bound = 0.5 * (odds.success_high - odds.success_low) + odds.rounding + 1e-16;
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

// Binomial(1000, p): the chances of each count of successes.
std::vector<double> binomial(double p) {
    std::vector<double> pmf(repetition + 1, 0.0);
    if (p <= 0.0) {
        pmf[0] = 1.0;
    } else if (p >= 1.0) {
        pmf[repetition] = 1.0;
    } else {
        // From the most likely count outwards by the ratios of neighbouring terms, then scaled
        // to sum to 1: each term is a few hundred roundoffs from exact at most, closer than
        // exp(lgamma(...)) of sums of thousands gets.
        const int mode = std::clamp(static_cast<int>((repetition + 1) * p), 0, repetition);
        const double odds = p / (1.0 - p);
        pmf[mode] = 1.0;
        for (int k = mode; k < repetition; ++k) pmf[k + 1] = pmf[k] * (static_cast<double>(repetition - k) / (k + 1)) * odds;
        for (int k = mode; k > 0; --k) pmf[k - 1] = pmf[k] * (static_cast<double>(k) / (repetition - k + 1)) / odds;
        double total = 0.0;
        for (double x : pmf) total += x;
        for (double& x : pmf) x /= total;
    }
    return pmf;
}

// The central range of the estimate in tenths of a percent: low = the largest k with
// P(X < k) <= 0.025, high = the smallest k with P(X > k) <= 0.025.
struct Range {
    int low, high;
};

Range range_of(const std::vector<double>& pmf) noexcept {
    int low = 0;
    double below = 0.0;  // P(X < k)
    for (int k = 0; k <= repetition; below += pmf[k], ++k)
        if (below <= 0.025) low = k;
    int high = repetition;
    double above = 0.0;  // P(X > k)
    for (int k = repetition; k >= 0; above += pmf[k], --k)
        if (above <= 0.025) high = k;
    return {low, high};
}

Ref estimate_range(Range range) {
    Ref lo = floating(range.low / 10.0), hi = floating(range.high / 10.0);
    return check(PyTuple_Pack(2, lo.get(), hi.get()));
}

void set(PyObject* dict, const char* key, Ref value) { check(PyDict_SetItemString(dict, key, value)); }
void set(PyObject* dict, const char* key, double value) { set(dict, key, floating(value)); }

Ref success_probability(PyObject*, PyObject* const* args) {
    return floating(profile_of(lattice_of(args[0], args[1], args[2], args[3]), chance_only).success);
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

Ref live_outcomes(PyObject*, PyObject* const* args) {
    const Lattice lattice = lattice_of(args[0], args[1], args[2], args[3]);
    PyObject* max_corner = args[4];
    check_amount(max_corner, "max_corner");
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
                     "base_unit is too fine for these settings: the live solve would take %s steps, at most 4e8",
                     work);
    }
    // round(bet_amount / 6, 2) <= max_corner, compared as the loop compares: both are exact
    // in doubles here.
    const double limit = number(max_corner);
    int corner_levels = 0;
    while (corner_levels < lattice.levels && rules::cents_value(lattice.share[corner_levels + 1]) <= limit)
        ++corner_levels;
    LiveOdds odds;
    solve_live(lattice, corner_levels, poll, odds);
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

// The chips as a list, read as a Python loop over them would read them: a long or endless
// iterable answers Ctrl-C, and lets other threads run, while it is read.
Ref read_chips(PyObject* chips) {
    Ref iterator = check(PyObject_GetIter(chips));
    Ref list = new_list();
    for (std::size_t count = 1;; ++count) {
        Ref chip = Ref::steal(PyIter_Next(iterator));
        if (!chip) break;
        append(list, chip);
        if ((count & 1023) == 0) poll();
    }
    if (PyErr_Occurred()) raise_current(Where::current());
    return list;
}

// The search returns chip i when it scores k, every earlier chip scores less and every later
// one at most k (max(), then list.index()): pick_i = sum over k of
// P(X_i = k) * prod_{j < i} P(X_j < k) * prod_{j > i} P(X_j <= k).
// For each k the products over the chips before i and after i are running products, so the
// whole costs O(chips * 1001) with no division (a factor may be 0). `pmfs` hold the chances of
// each score, `pmf_of` names each chip's.
std::vector<double> search_picks(const std::vector<std::vector<double>>& pmfs, const std::vector<std::size_t>& pmf_of) {
    const std::size_t n = pmf_of.size();
    std::vector<double> picks(n, 0.0), later(n);
    // P(X < k) and P(X <= k) of each distribution, summed as k rises.
    std::vector<double> sum(pmfs.size(), 0.0), below(pmfs.size()), upto(pmfs.size());
    Pacer pacer(poll);
    for (int k = 0; k <= repetition; ++k) {
        bool scored = false;  // by some chip: far in the tails no chance is above 0
        for (std::size_t d = 0; d < pmfs.size(); ++d) {
            below[d] = sum[d];
            sum[d] += pmfs[d][k];
            upto[d] = std::min(sum[d], 1.0);
            scored = scored || pmfs[d][k] != 0.0;
        }
        pacer.done(static_cast<std::int64_t>(pmfs.size()));
        if (!scored) continue;
        // later[i]: the product over the chips after i.
        double product = 1.0;
        for (std::size_t i = n; i-- > 0;) {
            later[i] = product;
            product *= upto[pmf_of[i]];
        }
        double earlier = 1.0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t d = pmf_of[i];
            picks[i] += pmfs[d][k] * earlier * later[i];
            earlier *= below[d];
        }
        pacer.done(static_cast<std::int64_t>(3 * n));
    }
    return picks;
}

Ref rank_base_units(PyObject*, PyObject* const* args) {
    PyObject *initial_balance = args[1], *goal = args[2], *max_loss = args[3];
    Ref chips = read_chips(args[0]);
    const Py_ssize_t n = PyList_GET_SIZE(chips.get());
    check_amount(initial_balance, "initial_balance");
    check_amount(goal, "goal");
    check_amount(max_loss, "max_loss");
    // Chips that name the same stakes (1 and 1.0, say) share one solve, and chips with the same
    // chance (every chip not admitted, say) one distribution of scores: the cost is one solve
    // per distinct lattice, and the memory 1001 doubles per distinct chance.
    constexpr std::size_t none = SIZE_MAX;
    struct Solved {
        Profile profile;
        std::size_t kind[2];  // its chips by admission (`none` until there is one)
    };
    struct Kind {
        bool admitted;
        double success;  // 0.0 when not admitted
        double loss;
        std::size_t pmf;
    };
    std::map<Lattice, Solved> solved;
    std::map<double, std::size_t> pmf_index;  // by success
    std::vector<Kind> kinds;
    std::vector<std::vector<double>> pmfs;
    std::vector<Range> ranges;  // of each pmf
    std::vector<std::size_t> kind_of(static_cast<std::size_t>(n)), pmf_of(static_cast<std::size_t>(n));
    std::vector<char> names(32);
    for (Py_ssize_t i = 0; i < n; ++i) {
        if ((i & 1023) == 1023) poll();
        PyObject* chip = PyList_GET_ITEM(chips.get(), i);
        std::snprintf(names.data(), names.size(), "chips[%zd]", i);
        check_amount(chip, names.data());
        const double value = number(chip);
        // The search's filter, unrounded; ints and floats of this size compare exactly.
        const bool admitted = value <= number(goal) && value <= number(initial_balance) && value <= number(max_loss);
        const Lattice lattice = lattice_of(chip, initial_balance, goal, max_loss, names.data());
        auto found = solved.find(lattice);
        if (found == solved.end())
            found = solved.emplace(lattice, Solved{profile_of(lattice, with_expectations, names.data()), {none, none}})
                        .first;
        std::size_t& kind = found->second.kind[admitted];
        if (kind == none) {
            const double success = admitted ? found->second.profile.success : 0.0;
            auto [pmf, fresh] = pmf_index.try_emplace(success, pmfs.size());
            if (fresh) {
                pmfs.push_back(binomial(success));
                ranges.push_back(range_of(pmfs.back()));
            }
            kind = kinds.size();
            kinds.push_back({admitted, success, found->second.profile.loss, pmf->second});
        }
        kind_of[static_cast<std::size_t>(i)] = kind;
        pmf_of[static_cast<std::size_t>(i)] = kinds[kind].pmf;
    }
    const std::vector<double> picks = search_picks(pmfs, pmf_of);
    Ref result = check(PyList_New(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        if ((i & 1023) == 1023) poll();
        const Kind& c = kinds[kind_of[static_cast<std::size_t>(i)]];
        Ref dict = check(PyDict_New());
        set(dict, "base_unit", Ref::borrow(PyList_GET_ITEM(chips.get(), i)));
        set(dict, "admitted", Ref::borrow(c.admitted ? Py_True : Py_False));
        set(dict, "success", c.success);
        set(dict, "expected_loss", c.loss);
        set(dict, "estimate_range", estimate_range(ranges[c.pmf]));
        set(dict, "search_pick", picks[static_cast<std::size_t>(i)]);
        PyList_SET_ITEM(result.get(), i, dict.release());
    }
    return result;
}

constexpr const char* session_params[] = {"base_unit", "initial_balance", "goal", "max_loss"};
constexpr const char* live_params[] = {"base_unit", "initial_balance", "goal", "max_loss", "max_corner"};
constexpr const char* rank_params[] = {"chips", "initial_balance", "goal", "max_loss"};
constexpr const char* at_params[] = {"base_unit", "initial_balance", "goal", "max_loss", "tolerance",
                                     "expectation_tolerance"};

constexpr Signature success_sig{"Tesselon_odds.success_probability", session_params};
constexpr Signature profile_sig{"Tesselon_odds.session_profile", session_params};
constexpr Signature live_sig{"Tesselon_odds.live_outcomes", live_params};
constexpr Signature rank_sig{"Tesselon_odds.rank_base_units", rank_params};
constexpr Signature at_sig{"Tesselon_odds._session_profile_at", at_params};

PyMethodDef functions[] = {
    method<success_sig, success_probability>(
        "success_probability(base_unit, initial_balance, goal, max_loss)\n--\n\n"
        "The probability that one Tesselon_Simulator session with these settings answers \"yes\"\n"
        "on a fair single-zero wheel, within a proven 1e-9 (session_profile reports its bound).\n\n"
        "Amounts are exact ints or floats (bool and other types raise TypeError), finite and at\n"
        "most 1e12 in magnitude; base_unit must be positive and a whole number of cents. The\n"
        "rules' double arithmetic is followed exactly, ties at the stop-loss and the goal\n"
        "included. Refused with ValueError: settings whose goal and stop-loss span more than\n"
        "5000 steps of 3 * base_unit (such a solve takes about half a second)."),
    method<profile_sig, session_profile>(
        "session_profile(base_unit, initial_balance, goal, max_loss)\n--\n\n"
        "A dict describing one Tesselon_Simulator session:\n"
        "  success                 the chance of \"yes\" (as success_probability)\n"
        "  error_bound             a proven bound on |success - the true chance|, floating-point\n"
        "                          error included\n"
        "  expected_spins, expected_wagered, expected_final_balance, expected_loss\n"
        "                          expectations (expected_loss = initial balance - expected final\n"
        "                          balance = expected_wagered / 37); the part of the rare sessions\n"
        "                          that climb past the solver's cut is extrapolated from the cuts\n"
        "                          below, within a relative 1e-6 (measured: a few 1e-7)\n"
        "  estimate_range          (low, high) in percent: with X ~ Binomial(1000, success), low is\n"
        "                          the largest k/10 with P(X < k) <= 0.025 and high the smallest k/10\n"
        "                          with P(X > k) <= 0.025, so a Tesselon_Percentage answer falls in\n"
        "                          [low, high] with probability at least 95%.\n"
        "Arguments as for success_probability."),
    method<live_sig, live_outcomes>(
        "live_outcomes(base_unit, initial_balance, goal, max_loss, max_corner)\n--\n\n"
        "The chances of the outcome words \"Won\", \"Lost\", \"Table Limit\" and \"Tied\" of one live\n"
        "Tesselon_Strategy session on a table whose corner limit is max_corner, when every pass\n"
        "places its bet and reads its spin (the wait for a run of misses changes nothing: spins\n"
        "are independent), plus expected_spins and expected_loss. Exact but for rounding.\n"
        "Arguments as for success_probability, max_corner an amount too."),
    method<rank_sig, rank_base_units>(
        "rank_base_units(chips, initial_balance, goal, max_loss)\n--\n\n"
        "One dict per chip, in the order given:\n"
        "  base_unit       the very element of chips\n"
        "  admitted        the search's filter: chip <= goal, <= initial_balance, <= max_loss\n"
        "  success         the chip's success chance, 0.0 when not admitted\n"
        "  expected_loss   of a simulated session played at that chip, admitted or not (a chip\n"
        "                  whose first stake does not fit loses nothing)\n"
        "  estimate_range  the 95% range of the chip's estimate, (0.0, 0.0) when not admitted\n"
        "  search_pick     the chance that Tesselon_Optimal_Base_Unit returns this chip, with each\n"
        "                  admitted chip's estimate an independent Binomial(1000, success) / 10,\n"
        "                  excluded chips at 0.0, and ties to the first.\n"
        "Every chip must be solvable as a base_unit (see success_probability). chips may be any\n"
        "iterable, read once (Ctrl-C ends the reading of an endless one). Equal chips (the same\n"
        "stakes) share one solve: 10,000 chips of a few values take a few hundredths of a second."),
    method<at_sig, session_profile_at>(
        "_session_profile_at(base_unit, initial_balance, goal, max_loss, tolerance, expectation_tolerance)\n--\n\n"
        "session_profile solved until the success chance is known within about tolerance and the\n"
        "extrapolated part of the expected wager is within expectation_tolerance of the whole (the\n"
        "spins' within a fifth of it; each 1e-15 to 1e-3; session_profile uses 9.5e-10 and 5e-4); for\n"
        "checking the solver."),
};

void exec_module(PyObject* module) {
    // TESSELON_SWEEP chooses how many highs the sweep computes side by side, for the tests
    // that compare the ways; by default four where the processor has AVX, else two.
    Ref sweep = environment("TESSELON_SWEEP");
    if (equals(sweep, "")) {
        sweep_way = quads_supported() ? SweepWay::quads : SweepWay::pairs;
    } else if (equals(sweep, "single")) {
        sweep_way = SweepWay::single;
    } else if (equals(sweep, "pairs")) {
        sweep_way = SweepWay::pairs;
    } else if (equals(sweep, "quads")) {
        if (!quads_supported())
            raise_format(PyExc_ImportError, Where::current(), "TESSELON_SWEEP=quads: this processor has no AVX");
        sweep_way = SweepWay::quads;
    } else {
        raise_format(PyExc_ImportError, Where::current(),
                     "TESSELON_SWEEP=%S: not a way of the sweep (quads, pairs or single)", sweep.get());
    }
    for (PyMethodDef& def : functions) add_function(module, def);
    add_version(module);
}

constinit ProcessModule odds_module{"init Tesselon_odds", exec_module};

}  // namespace
}  // namespace tesselon::odds

PyMODINIT_FUNC PyInit_Tesselon_odds() { return tesselon::init_process_module<tesselon::odds::odds_module>("Tesselon_odds"); }
