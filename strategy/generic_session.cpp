#include "generic_session.hpp"

#include "names.hpp"
#include "staking.hpp"

#include <cmath>

namespace tesselon::simulator {
namespace {

struct GenericSession {
    Ref initial_balance, goal, max_loss;
    staking::Account account;
};

GenericSession open(PyObject* m, const Settings& s) {
    GenericSession session;
    session.initial_balance = staking::round2(m, s.initial_balance);
    session.account.last_balance = session.initial_balance.copy();
    session.account.balance = session.initial_balance.copy();
    session.max_loss = staking::round2(m, s.max_loss);
    session.goal = staking::round2(m, s.goal);
    session.account.level = integer(1);
    session.account.bet_amount = staking::first_stake(m, s.base_unit);
    return session;
}

bool can_continue(PyObject* m, const GenericSession& s) {
    return greater_equal(s.account.balance, staking::needed(m, s.initial_balance, s.max_loss, s.account.bet_amount));
}

// Ints, floats and bools compare by the interpreter's own code; any other type by its own, which
// the rules never call here.
bool plain_amount(PyObject* x) { return PyLong_CheckExact(x) || PyFloat_CheckExact(x) || PyBool_Check(x); }

bool infinite(PyObject* x) { return PyFloat_CheckExact(x) && std::isinf(PyFloat_AS_DOUBLE(x)); }

bool not_positive(PyObject* x) {
    if (PyFloat_CheckExact(x)) return PyFloat_AS_DOUBLE(x) <= 0;  // a NaN is not refused
    Ref zero = integer(0);
    return less_equal(x, zero);
}

// Settings that no caller passes, under which a session that spins would not end: an infinite
// bankroll or stop-loss, which no stake moves, and a base unit of zero or less, whose stakes never
// take from the balance. They are refused before the first spin (a session that ends at once is
// not affected), where the check runs no code of the host's: on ints, floats and bools. Every other
// session is played as the rules state it, however long it lasts: a loss doubles the stake, so a
// long enough run of losses ends any session of a positive base unit, a stake too small to move
// a large balance included, and the loop meanwhile answers signals and lets other threads run.
void refuse_endless(const Settings& settings, const GenericSession& s) {
    if (infinite(s.initial_balance))
        raise_format(PyExc_ValueError, Where::current(), "initial_balance must be a finite amount, not %R",
                     s.initial_balance.get());
    if (infinite(s.max_loss))
        raise_format(PyExc_ValueError, Where::current(), "max_loss must be a finite amount, not %R", s.max_loss.get());
    if (plain_amount(settings.base_unit) && not_positive(settings.base_unit))
        raise_format(PyExc_ValueError, Where::current(), "base_unit must be positive, not %R", settings.base_unit);
}

// Spins from one check for signals and other threads' turn to the next: few enough that the
// checks come well within a millisecond, many enough that reading the clock costs little beside
// the spins. Counted across sessions (an estimate's may be short) by whichever thread holds the
// interpreter.
constexpr unsigned spins_per_turn = 16;
unsigned spins_to_turn = spins_per_turn;

Ref spin(PyObject* m) {
    Ref zero = integer(0), top = integer(36);
    return call_in(m, names::random, names::randint, {zero, top});
}

// The rules from the continuation test on; `checked` once the endless-settings check ran.
bool run(PyObject* m, const Settings& settings, GenericSession& s, bool checked) {
    Ref winning = staking::winning_list();
    while (can_continue(m, s)) {
        if (!checked) refuse_endless(settings, s), checked = true;
        // With a builtin randint no Python code runs, which would otherwise answer signals and
        // hand the interpreter to other threads; the loop holds nothing that they could change.
        if (--spins_to_turn == 0) {
            spins_to_turn = spins_per_turn;
            let_threads_run();
        }
        staking::take_stake(m, s.account);
        Ref result = spin(m);
        if (contains(winning, result))
            staking::credit_win(m, s.account);
        else
            staking::raise_level(s.account);
        staking::restake(m, s.account, settings.base_unit);
    }
    return greater_equal(s.account.balance, add(s.initial_balance, s.goal));
}

}  // namespace

bool play(PyObject* m, const Settings& settings) {
    GenericSession s = open(m, settings);
    return run(m, settings, s, false);
}

bool resume(PyObject* m, const Settings& settings, const rules::Plan& plan, const fast::State& state) {
    GenericSession s;
    s.initial_balance = plan.rounded_initial.object();
    s.max_loss = plan.rounded_loss.object();
    s.goal = plan.rounded_goal.object();
    s.account.balance = state.balance_object();
    s.account.last_balance = state.last_balance_object();
    s.account.level = integer(state.level);
    if (state.level <= plan.levels)
        s.account.bet_amount = plan.stake_object(state.level);
    else
        staking::restake(m, s.account, settings.base_unit);
    return run(m, settings, s, true);
}

}  // namespace tesselon::simulator
