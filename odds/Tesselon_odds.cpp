// The Tesselon_odds module: exact chances and expectations of the strategy's sessions.
#include "entry_points.hpp"
#include "module.hpp"
#include "sweep_way.hpp"

namespace tesselon::odds {
namespace {

// Parameter lists, in positional order; every parameter is required.
constexpr const char* session_params[] = {"base_unit", "initial_balance", "goal", "max_loss"};
// The first four names match session_params in name and order, so a positional call for a
// simulated session becomes one for a live session by appending the corner limit. live_sig and
// live_direct_sig both point at this array, which lets the sweep and its state-by-state check be
// called with identical arguments and their answers compared.
constexpr const char* live_params[] = {"base_unit", "initial_balance", "goal", "max_loss", "max_corner"};
// The five names of live_params come first and the wait last, so a positional call of
// live_outcomes needs just one more argument here. By the doc text below, wait is a count, an int
// from 0 to 100, while the other five are amounts and may be floats.
constexpr const char* live_profile_params[] = {"base_unit", "initial_balance", "goal",
                                               "max_loss",  "max_corner",      "wait"};
// chips stands where the other lists have base_unit and takes an iterable of them. That is a case
// for the base_name parameter of lattice_of, which lets an error about the first amount use a name
// other than "base_unit".
constexpr const char* rank_params[] = {"chips", "initial_balance", "goal", "max_loss"};
// goals and max_losses keep the positions that goal and max_loss have elsewhere, but each takes an
// iterable. The results are row-major, so cell (i, j) is at i * len(max_losses) + j: with 2 goals
// and 3 stop-losses, goals[1] with max_losses[0] is the fourth of six dicts, at index 3.
constexpr const char* map_params[] = {"base_unit", "initial_balance", "goals", "max_losses", "max_corner"};
// The fifth name is max_stake, not max_corner, because the two limits measure different things:
// max_stake bounds a whole stake, while corner_levels compares a sixth of the bet with max_corner.
// With base_unit 1 the first stake is 6, so a max_stake of 5 leaves flat play without a bet,
// whereas a max_corner of 5 admits that stake, whose share is 1.
constexpr const char* even_params[] = {"base_unit", "initial_balance", "goal", "max_loss", "max_stake"};
// The two tolerances follow the session settings, the one for the success chance before the one
// for the expectations. Passing 9.5e-10 and 5e-4 asks for the same accuracy as session_profile.
constexpr const char* at_params[] = {"base_unit", "initial_balance", "goal",
                                     "max_loss",  "tolerance",       "expectation_tolerance"};

// method() takes a signature by reference as a template argument, so each one has to be a constant
// with static storage; a plain local would not compile. As the signature is part of the template
// arguments, each gets its own instantiation of entry, and that is how a bare C function pointer
// can know its parameter names without being handed any context.
constexpr Signature success_sig{"Tesselon_odds.success_probability", session_params};
// Points at the same array as success_sig, so a change to session_params changes what both
// functions accept, and the text signatures in both doc texts have to follow it.
constexpr Signature profile_sig{"Tesselon_odds.session_profile", session_params};
constexpr Signature live_sig{"Tesselon_odds.live_outcomes", live_params};
// The leading underscore marks the function as internal by Python convention. As exec_module sets
// no `__all__`, it also keeps the function out of a star import, and the same goes for
// _session_profile_at.
constexpr Signature live_direct_sig{"Tesselon_odds._live_outcomes_direct", live_params};
constexpr Signature live_profile_sig{"Tesselon_odds.live_profile", live_profile_params};
constexpr Signature rank_sig{"Tesselon_odds.rank_base_units", rank_params};
constexpr Signature map_sig{"Tesselon_odds.settings_map", map_params};
constexpr Signature even_sig{"Tesselon_odds.even_money", even_params};
constexpr Signature at_sig{"Tesselon_odds._session_profile_at", at_params};

// PyCFunction_NewEx keeps a pointer to the entry it is given, so this table must outlive the
// function objects, which its static storage ensures. It is not const because add_function takes a
// mutable reference. No null entry closes it, since exec_module walks it by its own length and the
// PyModuleDef has no method table. The interpreter reads the first line of each doc text as the
// parameters to show, and the compiler does not compare it with the signature's array: if the two
// drift apart, help() shows a call that the function refuses.
PyMethodDef functions[] = {
    method<success_sig, success_probability>(
        "success_probability(base_unit, initial_balance, goal, max_loss)\n--\n\n"
        "The probability that one Tesselon_Simulator session with these settings answers \"yes\"\n"
        "on a fair single-zero wheel, within a proven 1e-9 (session_profile reports its bound).\n\n"
        "Amounts are exact ints or floats (bool and other types raise TypeError), finite and at\n"
        "most 1e12 in magnitude; base_unit must be positive and a whole number of cents. The\n"
        "rules' double arithmetic is followed exactly, ties at the stop-loss and the goal\n"
        "included. Every whole-cent base_unit with amounts up to 10,000 is solved (the widest,\n"
        "0.01 with a goal and a stop-loss of 10,000, in seconds and under a gigabyte). The floating-point part of the "
        "bound grows with the steps of\n"
        "3 * base_unit from the stop-loss to the goal: past some 70,000 (0.01 with a goal and a\n"
        "stop-loss of 1000 each) it passes 1e-9, up to 8e-9 at 700,000; session_profile's\n"
        "error_bound gives it. Refused with ValueError, naming the least base_unit that would\n"
        "be solved: settings whose stop-loss and goal lie more than 700,000 steps apart."),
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
        "Arguments as for success_probability (the same settings are solved, the widest in a few\n"
        "hundredths of a second), max_corner an amount too."),
    method<live_direct_sig, live_outcomes_direct>(
        "_live_outcomes_direct(base_unit, initial_balance, goal, max_loss, max_corner)\n--\n\n"
        "live_outcomes solved state by state rather than by the sweep over the highs, for checking\n"
        "the sweep: its work grows with the highs times the deficits (refused past 4e8 steps)."),
    method<live_profile_sig, live_profile>(
        "live_profile(base_unit, initial_balance, goal, max_loss, max_corner, wait)\n--\n\n"
        "The whole profile of one live Tesselon_Strategy session, when every pass places its bet\n"
        "and reads its spin, waiting for `wait` misses in a row before its first bet and after\n"
        "every new high below the goal (an int from 0, no wait, to 100). A dict:\n"
        "  outcomes               the chances of \"Won\", \"Lost\", \"Table Limit\" and \"Tied\" (as\n"
        "                         live_outcomes)\n"
        "  final_balance          [[balance, chance], ...] ascending, every balance the session can\n"
        "                         end with, summing to 1\n"
        "  expected_bets, bets_quantiles\n"
        "                         the bets placed: the mean, and {\"50\", \"90\", \"99\"}: for each q\n"
        "                         the least n with P(bets <= n) >= q\n"
        "  expected_table_spins, table_spins_quantiles\n"
        "                         the same for the table spins, the waits included: the first\n"
        "                         wait is over at once when the last `wait` spins before the\n"
        "                         session all missed, every other counts the spins until `wait`\n"
        "                         misses in a row, from the spin after the new high (as on every\n"
        "                         casino but Stake_us, whose first wait reads only the last spin)\n"
        "  largest_stake          [[stake, P(the largest stake placed >= stake)], ...], one row for\n"
        "                         each level whose stake a session can place, ascending\n"
        "  expected_loss          initial balance - expected final balance\n"
        "  quantile_error_bound   a proven bound on the error of every P(count <= n) behind the\n"
        "                         quantiles, floating-point error included (the distributions are\n"
        "                         exact: a count's series cut past its 99% point changes no term\n"
        "                         below the cut); a quantile is exact unless P(count <= n) at it or\n"
        "                         just below lies within the bound of its q\n"
        "  unresolved_quantiles   those, as \"bets 90\" or \"table_spins 50\": none at the usual\n"
        "                         amounts, some where a count runs to millions of spins and its\n"
        "                         chances a spin fall below the bound (such a quantile is the\n"
        "                         least n with the computed P(count <= n) >= q, off by a spin or so)\n"
        "Chances and means exact but for rounding. Arguments as for live_outcomes. Refused with\n"
        "ValueError: sessions too long for their counts to be followed exactly (about a second\n"
        "of work or half a gigabyte): the message names a chip that can be."),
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
    method<map_sig, settings_map>(
        "settings_map(base_unit, initial_balance, goals, max_losses, max_corner)\n--\n\n"
        "One dict per goal and stop-loss, goals outer (row-major: goals[0] with each of max_losses,\n"
        "then goals[1], ...):\n"
        "  goal, max_loss  the very elements of goals and max_losses\n"
        "  success         the chance of a simulated session (as success_probability)\n"
        "  live_won        the chance of \"Won\" of a live session at the corner limit max_corner\n"
        "  expected_loss   of that live session (as live_outcomes)\n"
        "  expected_bets   its expected bets, live_outcomes' expected_spins.\n"
        "goals and max_losses may be any iterables of amounts, each read once (Ctrl-C ends the\n"
        "reading of an endless one); their elements are checked as goal and max_loss are, and named\n"
        "goals[i] and max_losses[j] in the errors. Cells of the same steps (20 and 20.0, say) share\n"
        "their solves: a 20 x 20 map for chip 1 at bankroll 100 takes a few hundredths of a second.\n"
        "Other arguments as for live_outcomes; an empty goals or max_losses gives an empty list."),
    method<even_sig, even_money>(
        "even_money(base_unit, initial_balance, goal, max_loss, max_stake)\n--\n\n"
        "What the same bankroll could do instead: the same goal before the same stop-loss on an\n"
        "even-money bet (18 of 37 numbers win, paid 1 to 1). A dict with \"bold_play\" and \"flat\",\n"
        "each {\"success\", \"error_bound\", \"expected_loss\", \"expected_spins\"}.\n\n"
        "Balances are whole cents, read as the simulator reads its settings: the start is\n"
        "round(initial_balance, 2), the target that plus round(goal, 2) and the floor that minus\n"
        "round(max_loss, 2), the sums exact. A session succeeds when its balance reaches the target\n"
        "and ends when its next stake would take the balance below the floor or past the table\n"
        "limit, the largest whole cent at most max_stake.\n"
        "  bold_play  stakes what reaches the target exactly, or all that lies above the floor\n"
        "             when that is less, but never more than the limit;\n"
        "  flat       stakes round(6 * base_unit, 2), the strategy's first stake, every spin (none\n"
        "             at all when that is more than the limit).\n"
        "success is within error_bound (at most 1e-9) of the true chance, the expectations within\n"
        "a relative 1e-9; expected_loss = initial balance - expected final balance = the expected\n"
        "wager / 37. Arguments as for success_probability, max_stake an amount of at least 0.01.\n"
        "Refused with ValueError: a limit above 10485.76 and below half of goal plus stop-loss\n"
        "(bold play would pass through too many balances to follow)."),
    method<at_sig, session_profile_at>(
        "_session_profile_at(base_unit, initial_balance, goal, max_loss, tolerance, expectation_tolerance)\n--\n\n"
        "session_profile solved until the success chance is known within about tolerance and the\n"
        "extrapolated part of the expected wager is within expectation_tolerance of the whole (the\n"
        "spins' within a fifth of it; each 1e-15 to 1e-3; session_profile uses 9.5e-10 and 5e-4); for\n"
        "checking the solver."),
};

// Runs once per process, on the first import that gets this far.
void exec_module(PyObject* module) {
    // Comes before the functions are bound, so that what it reads is in place by the time Python
    // code can reach any of them. An exception leaving it would end the exec step with none of the
    // functions in the namespace.
    read_sweep_way();
    // The loop variable has to be a reference: a copy would die at the end of each pass, while the
    // function object just made would still point at it. The order of the table is the order in
    // which the names enter the module's namespace.
    for (PyMethodDef& def : functions) add_function(module, def);
    // A failure even at this last step fails the whole import. ProcessModule::exec records the
    // module as done only after this function returns; on a PyError it gives up its claim instead,
    // and the next import runs all the steps again on a new module object.
    add_version(module);
}

// The constructor is constexpr and constinit insists on its use at compile time, so the object is
// ready as soon as the library is loaded and depends on no order of dynamic initialisation. It
// cannot be constexpr itself, because the create and exec steps change its owner and its finished
// module. The text is the function name that a failed import shows in its traceback.
constinit ProcessModule odds_module{"init Tesselon_odds", exec_module};

}  // namespace
}  // namespace tesselon::odds

// The import system looks this symbol up by name, `PyInit_` followed by the module's name, so
// renaming the module means renaming the function too. It runs none of the module's own code: it
// returns the definition, and the interpreter then calls the create slot and the exec slot, which
// lead to odds_module and from there to exec_module.
PyMODINIT_FUNC PyInit_Tesselon_odds() {
    // odds_module is a template argument because the slots are plain function pointers with no
    // room for a context; their lambdas reach the object through the template instead. The
    // definition is a static local that keeps the name's pointer, so the name must live as long as
    // the process, as a literal does. Later calls return the same definition.
    return tesselon::init_process_module<tesselon::odds::odds_module>("Tesselon_odds");
}
