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
//   to cents could turn into a different cent; on whole cents, the two steps of a spin are
//   one exact change of the balance per outcome, -s or 9h - s;
// - the comparisons against the floor and the goal, whose sums are not rounded, are made on
//   those very doubles: they are computed once per level in IEEE arithmetic, as Python
//   computes them, and D is increasing, so `D(b) >= x` is `b >= the least c with D(c) >= x`.
// So a session is played on whole cents, with a table per level; where the table's changes
// are level 1's doubled level by level (checked when the plan is built, value for value), the
// loop shifts level 1's instead of reading them, the same integers. A session whose next spin
// could leave the range hands over to the generic path at the start of that spin, its state
// rebuilt as the objects Python would hold: the same values and types. (Not the sign of a
// zero balance: Python's -0.0 and 0.0 compare and add alike, so no answer depends on it.)
#pragma once
#include "api.hpp"
#include "mt19937.hpp"
#include "plan.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

namespace tesselon::fast {

inline constexpr double limit = 8589934592.0;  // 2**33
inline constexpr std::int64_t limit_cents = 858993459200;

// Python's round(x, 2) of a finite float with |x| < 2**52, as a count of cents.
std::int64_t round_cents(double x) noexcept;
inline double cents_value(std::int64_t cents) noexcept { return static_cast<double>(cents) / 100.0; }

// An amount as Python holds it: its value (exact for an int) and whether it is an int.
struct Amount {
    double value;
    bool is_int;
    Ref object(Where where = Where::current()) const;
};

struct Level {
    std::int64_t stake;   // round(2 ** (level - 1) * 6 * base_unit, 2), in cents
    std::int64_t credit;  // 9 * round(stake / 6, 2), in cents
    std::int64_t needed;  // least balance, in cents, that passes the continuation test
    std::int64_t change[2];  // what a spin of this level does to the balance: lost, won (credit - stake)
    // The spin of this level is played natively from a balance b with needed <= b and
    // b - low <= width (unsigned): it passes the test and stays in the range, win or lose.
    std::int64_t low;
    std::uint64_t width;
};

struct Plan {
    static constexpr int max_levels = 48;
    std::int64_t initial;       // round(initial_balance, 2), in cents
    bool initial_int;           // ... and whether Python holds it as an int
    bool stake_int;             // stakes are ints (an int base unit)
    std::int64_t goal_needed;   // least final balance, in cents, that answers "yes"
    int levels;                 // levels 1..levels lie in the fast range
    // Every level's change is level 1's times 2 ** (level - 1), as with any base unit of whole
    // cents: the spin loop then shifts instead of reading the table.
    bool doubling;
    // One past the last level: a window no balance is in, and a test every balance passes (the
    // level's spin is the generic path's).
    Level level[max_levels + 2];
    // The levels' windows once more, their `low` and `width` each in an array of its own, where
    // the doubling loop reads them by the level's index without the arithmetic of a row's
    // address. Tested as a row's are, by one unsigned comparison: one branch a spin, not two.
    std::int64_t window_low[max_levels + 2];
    std::uint64_t window_width[max_levels + 2];
    // round(initial_balance, 2), round(max_loss, 2) and round(goal, 2) as a session holds them
    // from its start, for a session that goes on in the generic path.
    Amount rounded_initial, rounded_loss, rounded_goal;

    // The stake of a level in the table, as Python holds it.
    Ref stake_object(long level, Where where = Where::current()) const;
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

// The four settings as a plan reads them. A plan depends on nothing else (and the range).
struct Amounts {
    Amount base_unit, initial_balance, goal, max_loss;
    // Bit for bit, types included: 0.0 and -0.0, or 1 and 1.0, make plans of their own.
    bool operator==(const Amounts& other) const noexcept;
};

// Reads the settings when all four are exact ints or floats within `range`; otherwise false,
// and the generic path plays.
bool read_amounts(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                  Amounts& amounts, double range = limit) noexcept;

// Builds the plan of settings so read when the first stake is at least a cent; otherwise
// false, and the generic path plays. Levels whose stake passes `range` are left out. The
// argument above holds for a range up to 2**40 (the exact odds use that): ten ulps of 2**40
// are 10 * 2**-12, still below half a cent.
bool make_plan(const Amounts& amounts, Plan& plan, double range = limit) noexcept;

// Both steps: false when either is.
bool make_plan(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss, Plan& plan,
               double range = limit);

// How many sessions a run has finished, and how many of those reached the goal.
struct Tally {
    long done = 0, successes = 0;
};

// A spin's change, with doubling, applied to the balance's distance to the high-water mark and
// to the level: the distance is negative below the mark (balances lie far within int64), and a
// distance that is not is a high, which clears it, the level's shift and `all_below`; below the
// mark a loss (`if_lost` all ones) moves the shift up one.
inline void follow_mark(std::int64_t change, std::int64_t if_lost, std::int64_t& to_mark, std::uint64_t& shift,
                        std::int64_t& all_below) noexcept {
#if defined(__GNUC__) && defined(__x86_64__) && !defined(TESSELON_PORTABLE_SPINS)
    // The sum's sign flag chooses, three moves that take no branch: compilers make a branch of
    // the choice, which no predictor can guess. The shift is one operation after the sum, where
    // the portable form below takes three.
    asm("sub %[lost], %[shift]\n\t"
        "add %[change], %[to_mark]\n\t"
        "cmovns %[zero], %[to_mark]\n\t"
        "cmovns %[zero], %[shift]\n\t"
        "cmovns %[zero], %[all_below]"
        : [to_mark] "+r"(to_mark), [shift] "+r"(shift), [all_below] "+r"(all_below)
        : [change] "r"(change), [lost] "r"(if_lost), [zero] "r"(std::int64_t{0})
        : "cc");
#else
    to_mark += change;
    const std::int64_t below = to_mark >> 63;  // the sign, spread: the mask that keeps
    to_mark &= below;
    shift = (shift - static_cast<std::uint64_t>(if_lost)) & static_cast<std::uint64_t>(below);
    all_below &= below;
#endif
}

// finished: all sessions are done. handover: the session in `state` leaves the fast range at
// its next spin. changed: Python code ran (a signal handler) and the source no longer holds;
// `state` is at the start of a spin.
enum class Status { finished, handover, changed };

// Plays `sessions` sessions one after another, the first from `state` (it may be under way),
// each next one from the start, until all are finished or one of them stops (see Status).
// Finished sessions are counted in `tally`. `Source` provides the SpinStream the spins are
// drawn from, stream(), and a poll(), called about every 2**20 spins when it is safe to run
// Python code and to let other threads run, which may raise and answers whether the spins may go
// on from the source. Sessions follow one another inside the loop: an
// estimate's sessions are short, and a call per session would cost more than a dozen spins.
// `doubling` is the plan's own: play() below picks the loop.
template <bool doubling, class Source>
Status play_with(const Plan& plan, State& state, Source& source, long sessions, Tally& tally) {
    constexpr long poll_every = 1L << 15;  // chunks of draws, 37.5 spins each on average
    const auto first = reinterpret_cast<std::uintptr_t>(&plan.level[1]);
    SpinStream& draws = source.stream();
    // Local copies stay in registers: a store through a reference could alias the source's
    // own state, which would then be reloaded at every spin.
    State s = state;
    long done = tally.done, successes = tally.successes;
    for (;;) {
        long chunks_left = poll_every;
        // The draws left in the chunk, and the losses among all of its draws.
        std::uint64_t bits = draws.take(), lost = draws.lost();
        // Whether Python holds the balances as ints follows from what was drawn since the loop
        // (or the session) began: `since` is what was left to draw of the current chunk then, or
        // when the chunk came; `spun` and `any_won` tell of the chunks before.
        std::uint64_t since = bits;
        bool spun = false, any_won = false;
        // The balance less the high-water mark: 0 at the mark, negative below it. The mark itself
        // is the balance less this when the loop stops.
        std::int64_t to_mark = s.balance - s.last_balance;
        // The current level is kept as its row of the table: the next row is the first, the
        // one above or this one, one step of address arithmetic away. With doubling it is kept
        // as level - 1 instead, the shift that makes its change from level 1's; its window is
        // read by that index, and the row is looked at only off the common path.
        const Level* row = &plan.level[s.level];
        std::uint64_t shift = static_cast<std::uint64_t>(s.level - 1);
        // All ones until a spin (since the loop or the session began) sets or meets the mark.
        std::int64_t all_below = -1;
        // One test guards the common path: the continuation test, the range (a level past the
        // table has a window no balance is in) and, beside it, a draw at hand.
        const auto in_window = [&] {
            const std::int64_t low = doubling ? plan.window_low[shift + 1] : row->low;
            const std::uint64_t width = doubling ? plan.window_width[shift + 1] : row->width;
            return static_cast<std::uint64_t>(s.balance) - static_cast<std::uint64_t>(low) <= width;
        };
        for (;;) {
            const bool playable = in_window();
            if (!playable || bits == 0) [[unlikely]] {
                if (playable) {
                    // Past the count, the check waits for a chunk that was drawn from.
                    if (--chunks_left <= 0 && draws.any()) break;
                    // All of the chunk's draws since `since` are taken.
                    spun = spun || since != 0;
                    any_won = any_won || (since & ~lost) != 0;
                    bits = since = draws.next();
                    lost = draws.lost();
                    continue;
                }
                if constexpr (doubling) row = reinterpret_cast<const Level*>(first) + shift;
                // A balance that passes the test left the range; so does every balance at a
                // level past the table. The generic path plays the next spin.
                if (s.balance >= row->needed) break;
                // The session is over: count it and start the next one in its place.
                successes += s.balance >= plan.goal_needed;
                if (++done == sessions) break;
                s = State::start(plan);
                to_mark = 0;
                row = reinterpret_cast<const Level*>(first);
                shift = 0;
                all_below = -1;
                since = bits;
                spun = any_won = false;
                continue;
            }
            // The spins follow one another with the test at the end of each: one branch back.
            do {
                // Branch-free on the spin's outcome, which no predictor can guess. The balance
                // never exceeds the high-water mark (a high sets the mark to the balance; a loss
                // and any other win only lower it), so its distance to the mark is never positive
                // and only a win can make it so: the sign decides a high. Chained from one spin to
                // the next are only the change (with doubling a shift in registers, not a read of
                // the row, which takes the load's latency out of that chain), its sum with the
                // distance, that sign and the next level: the balance itself is off the chain.
                // The lowest bit left is the draw, and its bit among the losses, spread, the mask
                // of a loss: all ones or 0. One more is the change's index (level 1's changes,
                // lost and won, are read from the plan by that index and shifted in unsigned
                // arithmetic to any level's, so they take no registers in the loop).
                const std::int64_t if_lost = lost_mask(bits, lost);
                // Clearing the lowest bit keeps the draws' own chain to two operations.
                bits &= bits - 1;
                const std::int64_t change =
                    doubling ? static_cast<std::int64_t>(static_cast<std::uint64_t>(plan.level[1].change[if_lost + 1])
                                                         << shift)
                             : row->change[if_lost + 1];
                s.balance += change;
                if constexpr (doubling) {
                    follow_mark(change, if_lost, to_mark, shift, all_below);
                } else {
                    to_mark += change;
                    // Negative below the mark (balances lie far within int64): its sign, spread, is
                    // the mask that keeps the level, and clears the distance at a high.
                    const std::int64_t below = to_mark >> 63;
                    to_mark &= below;
                    const Level* const stay = if_lost ? row + 1 : row;
                    row = below ? stay : reinterpret_cast<const Level*>(first);
                    all_below &= below;
                }
            } while (in_window() && bits != 0);
        }
        spun = spun || since != bits;
        any_won = any_won || (since & ~bits & ~lost) != 0;
        s.last_balance = s.balance - to_mark;
        if constexpr (doubling) row = reinterpret_cast<const Level*>(first) + shift;
        draws.keep(bits);
        s.level = row - plan.level;
        // An int balance stays an int until a win, or a float stake, makes it a float.
        s.balance_int = s.balance_int && !any_won && (plan.stake_int || !spun);
        s.last_int = s.last_int && all_below == -1;
        state = s;
        tally = {done, successes};
        if (done == sessions) return Status::finished;
        if (!in_window()) return Status::handover;
        if (!source.poll()) return Status::changed;
    }
}

template <class Source>
Status play(const Plan& plan, State& state, Source& source, long sessions, Tally& tally) {
    return plan.doubling ? play_with<true>(plan, state, source, sessions, tally)
                         : play_with<false>(plan, state, source, sessions, tally);
}

}  // namespace tesselon::fast
