#include "simulator.hpp"

#include "entry.hpp"
#include "entry_points.hpp"
#include "spin_loop.hpp"
#include "names.hpp"
#include "staking.hpp"

#include <cmath>
#include <cstring>
#include <memory>

namespace tesselon::simulator {
namespace {

// The interpreter's own round, when the namespace had it at import (else none); kept for the
// process.
PyObject* builtin_round = nullptr;

struct Session {
    Ref initial_balance, goal, max_loss;
    staking::Account account;
};

Session open(PyObject* m, const Settings& s) {
    Session session;
    session.initial_balance = staking::round2(m, s.initial_balance);
    session.account.last_balance = session.initial_balance.copy();
    session.account.balance = session.initial_balance.copy();
    session.max_loss = staking::round2(m, s.max_loss);
    session.goal = staking::round2(m, s.goal);
    session.account.level = integer(1);
    session.account.bet_amount = staking::first_stake(m, s.base_unit);
    return session;
}

bool can_continue(PyObject* m, const Session& s) {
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
void refuse_endless(const Settings& settings, const Session& s) {
    if (infinite(s.initial_balance))
        raise_format(PyExc_ValueError, Where::current(), "initial_balance must be a finite amount, not %R",
                     s.initial_balance.get());
    if (infinite(s.max_loss))
        raise_format(PyExc_ValueError, Where::current(), "max_loss must be a finite amount, not %R", s.max_loss.get());
    if (plain_amount(settings.base_unit) && not_positive(settings.base_unit))
        raise_format(PyExc_ValueError, Where::current(), "base_unit must be positive, not %R", settings.base_unit);
}

// Spins of the generic path from one check for signals and other threads' turn to the next. A spin
// takes a microsecond or more, so the checks come well within a millisecond, at the cost of a
// reading of the clock per this many spins. Counted across sessions (an estimate's may be short)
// by whichever thread holds the interpreter.
constexpr unsigned spins_per_turn = 16;
unsigned spins_to_turn = spins_per_turn;

Ref spin(PyObject* m) {
    Ref zero = integer(0), top = integer(36);
    return call_in(m, names::random, names::randint, {zero, top});
}

// The rules from the continuation test on; `checked` once the endless-settings check ran.
bool run(PyObject* m, const Settings& settings, Session& s, bool checked) {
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

// Goes on in the generic path with a native session, from the start of a spin, on the
// objects Python would hold at that point. Nothing is rounded again: the host may have
// rebound `round` since the session began. The generator must have been flushed.
bool resume(PyObject* m, const Settings& settings, const rules::Plan& plan, const fast::State& state) {
    Session s;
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

bool is_own_simulator(PyObject* function, PyObject* m) {
    return PyCFunction_Check(function) && PyCFunction_GET_SELF(function) == m &&
           std::strcmp(reinterpret_cast<PyCFunctionObject*>(function)->m_ml->ml_name, "Tesselon_Simulator") == 0;
}

// Whether the rules' Python code, run now, would round with the builtin round and draw from
// the untouched shared generator (and, in an estimate, start each session with our own
// simulator): only then may a native session play on the mirror.
bool mirror_holds(PyObject* m, bool estimate) {
    return SharedRandom::holds(m, [](PyObject* module) {
               return builtin_round_in(module) && SharedRandom::usable(module);
           }) &&
           (!estimate || is_own_simulator(lookup(m, names::Tesselon_Simulator), m));
}

// What an estimate plays by our own simulator, in place of the rules' call of Tesselon_Simulator,
// fails as that call would: with the simulator's traceback entry, under the estimate's, which
// then names the place of the call.
template <class Sessions>
auto as_simulator_call(Sessions sessions, Where where = Where::current()) {
    try {
        return sessions();
    } catch (const PyError& error) {
        add_traceback(simulator_traceback_name, error);
        throw PyError{where};
    }
}

struct MirrorSource {
    PyObject* module;
    SharedRandom& shared;
    bool estimate;
    SpinStream& stream() noexcept { return shared.stream(); }
    // A signal handler, or another thread while the lock is released, may rebind anything, or
    // draw from the generator itself: the state goes back first, and is read again only once the
    // checks hold again.
    bool poll() {
        shared.flush();
        let_threads_run();
        if (!mirror_holds(module, estimate)) return false;
        shared.load();
        return true;
    }
};

// One session from `state` to its end, as a single call of the simulator plays it; the
// caller has seen the mirror hold.
bool play_on(PyObject* m, const Settings& settings, const rules::Plan& plan, fast::State state,
             SharedRandom& shared) {
    shared.load();
    MirrorSource mirror{m, shared, false};
    fast::Tally tally;
    const fast::Status status = fast::play(plan, state, mirror, 1, tally);
    shared.flush();
    if (status == fast::Status::finished) return tally.successes == 1;
    return resume(m, settings, plan, state);
}

// What a single call needs beside its frame: large, so kept on the heap.
struct Work {
    rules::Plan plan;
    SharedRandom shared;
};

// A host calls the simulator in a loop, most often with the same settings, and building the
// plan costs about as much as the session: the last call's work is kept, its plan with it,
// for the next call. There is one for the process, as there is one module, used by one call
// at a time: a call that finds it in use (from a signal handler, or from another thread while
// the call that has it runs Python code) works in its own.
struct Kept {
    Work work;
    rules::Amounts amounts;
    bool planned = false;  // work.plan is the plan of `amounts` ...
    bool native = false;   // ... and make_plan accepted them
    bool busy = false;
};
Kept* kept = nullptr;  // made by the first call

class CallWork {
public:
    explicit CallWork(const rules::Amounts& amounts) {
        if (!kept) kept = new Kept;
        if (kept->busy) {
            // Default-initialised: the plan fills what it uses, and clearing its 5 KB would cost
            // a twentieth of the call.
            own_.reset(new Work);
            work_ = own_.get();
            native_ = rules::make_plan(amounts, work_->plan);
            return;
        }
        kept->busy = true;
        work_ = &kept->work;
        if (!kept->planned || !(kept->amounts == amounts)) {
            kept->native = rules::make_plan(amounts, work_->plan);
            kept->amounts = amounts;
            kept->planned = true;
        }
        native_ = kept->native;
    }
    CallWork(const CallWork&) = delete;
    CallWork& operator=(const CallWork&) = delete;
    ~CallWork() {
        if (own_) return;
        work_->shared.close();
        kept->busy = false;
    }

    Work& work() noexcept { return *work_; }
    bool native() const noexcept { return native_; }

private:
    std::unique_ptr<Work> own_;
    Work* work_;
    bool native_;
};

// Whether `function` is the interpreter's own round, the one the native paths emulate: a
// function of C named round, of the module named builtins. A round the host put in builtins
// before the import is its own, and is called as one put there after it.
bool interpreters_round(PyObject* function, Where where) {
    if (!PyCFunction_Check(function) ||
        std::strcmp(reinterpret_cast<PyCFunctionObject*>(function)->m_ml->ml_name, "round") != 0)
        return false;
    PyObject* owner = PyCFunction_GET_SELF(function);
    if (!owner || !PyModule_Check(owner)) return false;
    Ref name = attr_or(owner, names::name_, Ref(), where);
    return name && PyUnicode_Check(name.get()) && PyUnicode_CompareWithASCIIString(name, "builtins") == 0;
}

}  // namespace

bool builtin_round_in(PyObject* module) { return lookup(module, names::round).get() == builtin_round; }

void capture(PyObject* module, Where where) {
    Ref random = lookup(module, names::random, where);
    SharedRandom::capture(random, where);
    Ref round = lookup(module, names::round, where);
    if (interpreters_round(round, where)) builtin_round = round.release();
}

bool play(PyObject* m, const Settings& settings) {
    Session s = open(m, settings);
    return run(m, settings, s, false);
}

bool simulate(PyObject* m, const Settings& settings) {
    rules::Amounts amounts;
    if (!mirror_holds(m, false) ||
        !rules::read_amounts(settings.base_unit, settings.initial_balance, settings.goal, settings.max_loss, amounts))
        return play(m, settings);
    {
        CallWork call_work(amounts);
        Work& work = call_work.work();
        if (call_work.native()) return play_on(m, settings, work.plan, fast::State::start(work.plan), work.shared);
    }
    return play(m, settings);
}

long count_successes(PyObject* m, const Settings& settings, long sessions, SharedRandom& shared) {
    std::unique_ptr<rules::Plan> plan;
    bool native = false;  // the settings lie in the fast range
    long done = 0, successes = 0;
    while (done < sessions) {
        // As the rules do for each session: the simulator named now, then the session in it.
        Ref simulator = lookup(m, names::Tesselon_Simulator);
        if (!is_own_simulator(simulator, m)) {
            shared.flush();
            Ref answer = call(simulator, {settings.base_unit, settings.initial_balance, settings.goal,
                                          settings.max_loss});
            Ref yes = text("yes");
            successes += equal(answer, yes);
            ++done;
            continue;
        }
        const bool finished = as_simulator_call([&] {
            if (mirror_holds(m, false)) {
                if (!plan) {
                    plan = std::make_unique<rules::Plan>();
                    native = rules::make_plan(settings.base_unit, settings.initial_balance, settings.goal,
                                             settings.max_loss, *plan);
                }
                if (native) {
                    if (!shared.loaded()) shared.load();
                    MirrorSource mirror{m, shared, true};
                    fast::State state = fast::State::start(*plan);
                    fast::Tally tally;
                    const fast::Status status = fast::play(*plan, state, mirror, sessions - done, tally);
                    done += tally.done;
                    successes += tally.successes;
                    if (status == fast::Status::finished) return true;
                    // The session under way goes on by itself: on the mirror, as the call of our
                    // simulator that began it, when only the namespace's Tesselon_Simulator
                    // changed; otherwise in the generic path.
                    shared.flush();
                    successes += status == fast::Status::changed && mirror_holds(m, false)
                                     ? play_on(m, settings, *plan, state, shared)
                                     : resume(m, settings, *plan, state);
                    ++done;
                    return false;
                }
            }
            shared.flush();
            successes += simulate(m, settings);
            ++done;
            return false;
        });
        if (finished) break;
    }
    return successes;
}

}  // namespace tesselon::simulator

namespace tesselon {

Ref Tesselon_Simulator(PyObject* module, PyObject* const* args) {
    const simulator::Settings settings{args[0], args[1], args[2], args[3]};
    return Ref::borrow((simulator::simulate(module, settings) ? names::yes : names::no).object());
}

}  // namespace tesselon
