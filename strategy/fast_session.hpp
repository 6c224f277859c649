// The simulator on native numbers, for settings where that is provably the interpreter's
// own arithmetic.
//
// Why it is exact. The rules hold amounts as Python ints or floats. Within the fast range
// (every amount and every balance at most 2**33 in magnitude, ints below 2**53 throughout):
// - int arithmetic, int-to-float conversion and the true division of ints are exact or
//   correctly rounded in doubles, so IEEE double operations on the values, with the type
//   tracked beside them, give Python's results bit for bit;
// - round(x, 2) of a float is emulated exactly (round_cents: the binary value rounded to
//   the nearest cent, ties to even, then the nearest double), so every stake, corner share
//   and rounded balance is the double nearest to a whole number of cents, D(c) = c / 100.0;
// - a stake round(D(b) - D(s), 2) and a win round(D(b) + 9 * D(h), 2) are then D(b - s)
//   and D(b + 9h): each operand is within half an ulp of its cent value and the operation
//   adds at most ten more, below 2**-15 in all, far less than the half cent that rounding
//   to cents could turn into a different cent;
// - the comparisons against the floor and the goal, whose sums are not rounded, are made on
//   those very doubles: they are computed once per level in IEEE arithmetic, as Python
//   computes them, and D is increasing, so `D(b) >= x` is `b >= the least c with D(c) >= x`.
// So a session is played on whole cents, with a table per level. A session that would
// leave the range hands over to the generic path at the start of a spin, with its state
// rebuilt as the objects Python would hold: the same values and types. (Not the sign of a
// zero balance: Python's -0.0 and 0.0 compare and add alike, so no answer depends on it.)
#pragma once
#include "api.hpp"
#include "plan.hpp"

#include <cmath>
#include <cstdint>

namespace tesselon::fast {

inline constexpr double limit = 8589934592.0;  // 2**33
inline constexpr std::int64_t limit_cents = 858993459200;

// Python's round(x, 2) of a finite float with |x| < 2**52, as a count of cents.
std::int64_t round_cents(double x) noexcept;
inline double cents_value(std::int64_t cents) noexcept { return static_cast<double>(cents) / 100.0; }

struct Level {
    std::int64_t stake;   // round(2 ** (level - 1) * 6 * base_unit, 2), in cents
    std::int64_t credit;  // 9 * round(stake / 6, 2), in cents
    std::int64_t needed;  // least balance, in cents, that passes the continuation test
};

struct Plan {
    static constexpr int max_levels = 48;
    std::int64_t initial;       // round(initial_balance, 2), in cents
    bool initial_int;           // ... and whether Python holds it as an int
    bool stake_int;             // stakes are ints (an int base unit)
    std::int64_t goal_needed;   // least final balance, in cents, that answers "yes"
    int levels;                 // levels 1..levels lie in the fast range
    Level level[max_levels + 2];  // one past the last level: a floor no balance reaches
};

// A session's state between spins, as Python would hold it.
struct State {
    std::int64_t balance, last_balance;
    long level;
    bool balance_int, last_int;

    static State start(const Plan& plan) noexcept {
        return {plan.initial, plan.initial, 1, plan.initial_int, plan.initial_int};
    }
    Ref balance_object(Where where = Where::current()) const;
    Ref last_balance_object(Where where = Where::current()) const;
};

// Builds the plan when the four settings are exact ints or floats within `range` and the
// first stake is at least a cent; otherwise false, and the generic path plays. Levels whose
// stake passes `range` are left out. The argument above holds for a range up to 2**40
// (the exact odds use that): ten ulps of 2**40 are 2**-9 * 1.25, still below half a cent.
bool make_plan(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss, Plan& plan,
               double range = limit);

// How many sessions a run has finished, and how many of those reached the goal.
struct Tally {
    long done = 0, successes = 0;
};

enum class Status { finished, handover, budget };

// Plays `sessions` sessions one after another, the first from `state` (it may be under way),
// each next one from the start, until all are finished, one leaves the fast range (handover:
// `state` holds it, at the start of a spin) or `budget` spins have been played (budget:
// `state` holds the session under way). Finished sessions are counted in `tally`. `Source`
// provides spin() and a poll() that may raise, called every 2**20 spins, when it is safe to
// run Python code. Sessions follow one another inside the loop: an estimate's sessions are
// short, and a call per session would cost more than a dozen spins.
template <class Source>
Status play(const Plan& plan, State& state, Source& source, long long budget, long sessions, Tally& tally) {
    constexpr long long poll_every = 1LL << 20;
    const auto first = reinterpret_cast<std::uintptr_t>(&plan.level[1]);
    State s = state;  // a local copy stays in registers
    for (;;) {
        const long long run = budget < poll_every ? budget : poll_every;
        budget -= run;
        long long left = run;
        // Whether Python holds the balances as ints follows from these when the loop stops.
        std::int64_t any_win = 0, any_high = 0, spun = 0;
        // The current level is kept as its row of the table: the next row is the first, the
        // one above or this one, one step of address arithmetic away.
        const Level* row = &plan.level[s.level];
        for (;;) {
            // One test guards the common path: the continuation test, the range (a level past
            // the table meets a floor no balance reaches) and the spin count.
            const bool in_range = static_cast<std::uint64_t>(s.balance + limit_cents) <=
                                  static_cast<std::uint64_t>(2 * limit_cents);
            if (s.balance < row->needed || !in_range || left == 0) [[unlikely]] {
                if (!in_range || row > &plan.level[plan.levels] || s.balance >= row->needed) break;
                // The session is over: count it and start the next one in its place.
                tally.successes += s.balance >= plan.goal_needed;
                if (++tally.done == sessions) break;
                s = State::start(plan);
                row = reinterpret_cast<const Level*>(first);
                any_win = any_high = spun = 0;
                continue;
            }
            --left;
            // Branch-free on the spin's outcome, which no predictor can guess: masks, not
            // selects, which compilers turn back into branches.
            const std::int64_t win = tesselon::plan::wins[source.spin()];
            const std::int64_t staked = s.balance - row->stake;
            s.balance = staked + (row->credit & -win);
            const std::int64_t high = win & static_cast<std::int64_t>(s.balance >= s.last_balance);
            s.last_balance += (s.balance - s.last_balance) & -high;
            auto next = reinterpret_cast<std::uintptr_t>(row + (1 - win));
            next ^= (next ^ first) & static_cast<std::uintptr_t>(-high);
            row = reinterpret_cast<const Level*>(next);
            any_win |= win;
            any_high |= high;
            spun = 1;
        }
        s.level = row - plan.level;
        // An int balance stays an int until a win, or a float stake, makes it a float.
        s.balance_int = s.balance_int && !any_win && (plan.stake_int || !spun);
        s.last_int = s.last_int && !any_high;
        state = s;
        if (tally.done == sessions) return Status::finished;
        const bool in_range = static_cast<std::uint64_t>(s.balance + limit_cents) <=
                              static_cast<std::uint64_t>(2 * limit_cents);
        if (s.level > plan.levels || !in_range) return Status::handover;
        if (budget <= 0) return Status::budget;
        source.poll();
    }
}

}  // namespace tesselon::fast
