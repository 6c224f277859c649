// The staking plan of one session's settings in whole cents: for each level its stake, its
// credit and the least balance that may place it, and why playing on these integers is the
// interpreter's own arithmetic.
//
// Why it is exact. The rules hold amounts as Python ints or floats. Within the fast range
// (every amount and every balance at most 2**33 in magnitude, ints below 2**53 throughout):
// - int arithmetic, int-to-float conversion and the true division of ints are exact or
//   correctly rounded in doubles, so IEEE double operations on the values, with the type
//   tracked beside them, give Python's results bit for bit;
// - round(x, 2) of a float is emulated exactly (round_cents), so every stake, corner share
//   and rounded balance is the double nearest to a whole number of cents, D(c) = c / 100.0;
// - a stake round(D(b) - D(s), 2) and a win round(D(b) + 9 * D(h), 2) are then D(b - s)
//   and D(b + 9h): each operand is within half an ulp of its cent value and the operation
//   adds at most ten more, below 2**-15 in all, far less than the half cent that rounding
//   to cents could turn into a different cent; on whole cents, the two steps of a spin are
//   one exact change of the balance per outcome, -s or 9h - s;
// - the comparisons against the floor and the goal, whose sums are not rounded, are made on
//   those very doubles: they are computed once per level in IEEE arithmetic, as Python
//   computes them, and D is increasing, so `D(b) >= x` is `b >= the least c with D(c) >= x`.
// So a session is played on whole cents, with a row per level. Where the rows' changes are
// level 1's doubled level by level (checked when the plan is built, value for value), level
// 1's shifted are the same integers.
#pragma once
#include "amount.hpp"

#include <cstdint>

namespace tesselon::rules {

inline constexpr double limit = 8589934592.0;  // 2**33: the fast range

struct Level {
    std::int64_t stake;      // round(2 ** (level - 1) * 6 * base_unit, 2), in cents
    std::int64_t credit;     // 9 * round(stake / 6, 2), in cents
    std::int64_t needed;     // least balance, in cents, that passes the continuation test
    std::int64_t change[2];  // what a spin of this level does to the balance: lost, won (credit - stake)
    // The spin of this level is played natively from a balance b with needed <= b and
    // b - low <= width (unsigned): it passes the test and stays in the range, win or lose.
    std::int64_t low;
    std::uint64_t width;
};

struct Plan {
    static constexpr int max_levels = 48;
    std::int64_t initial;      // round(initial_balance, 2), in cents
    bool initial_int;          // ... and whether Python holds it as an int
    bool stake_int;            // stakes are ints (an int base unit)
    std::int64_t goal_needed;  // least final balance, in cents, that answers "yes"
    int levels;                // levels 1..levels lie in the fast range
    // Every level's change is level 1's times 2 ** (level - 1), as with any base unit of whole
    // cents.
    bool doubling;
    // One past the last level: a window no balance is in, and a test every balance passes (the
    // level's spin is the generic path's).
    Level level[max_levels + 2];
    // The levels' windows once more, their `low` and `width` each in an array of its own, where
    // a loop can read them by the level's index without the arithmetic of a row's address.
    std::int64_t window_low[max_levels + 2];
    std::uint64_t window_width[max_levels + 2];
    // round(initial_balance, 2), round(max_loss, 2) and round(goal, 2) as a session holds them
    // from its start, for a session that goes on in the generic path.
    Amount rounded_initial, rounded_loss, rounded_goal;

    // The stake of a level in the table, as Python holds it.
    Ref stake_object(long level, Where where = Where::current()) const;
};

// The four settings as a plan reads them. A plan depends on nothing else (and the range).
struct Amounts {
    Amount base_unit, initial_balance, goal, max_loss;
    // Bit for bit, types included: 0.0 and -0.0, or 1 and 1.0, make plans of their own.
    bool operator==(const Amounts& other) const noexcept;
};

// Reads the settings when all four are exact ints or floats within `range`; otherwise false,
// and the generic path plays.
bool read_amounts(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss, Amounts& amounts,
                  double range = limit) noexcept;

// Builds the plan of settings so read when the first stake is at least a cent; otherwise
// false, and the generic path plays. Levels whose stake passes `range` are left out. The
// argument above holds for a range up to 2**40 (the exact odds use that): ten ulps of 2**40
// are 10 * 2**-12, still below half a cent.
bool make_plan(const Amounts& amounts, Plan& plan, double range = limit) noexcept;

// Both steps: false when either is.
bool make_plan(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss, Plan& plan,
               double range = limit);

}  // namespace tesselon::rules
