// A session's settings as the exact odds see them: whole-cent tables turned into steps of
// one lattice unit.
//
// For a base unit of b whole cents the stake at level L is 6b * 2**(L-1) cents, a win nets
// half of it and a loss costs all of it, so every balance is initial + k * 3b cents for an
// integer k, and a stake of level L is 2**L units. The rules compare doubles, which at a tie
// may differ from exact cents; the fast plan of the simulator already turns each comparison
// into the least whole cent that passes it, and that least cent becomes the least k here.
#pragma once
#include "bet_set.hpp"
#include "plan.hpp"

#include <compare>
#include <cstdint>
#include <iterator>

namespace tesselon::odds {

// Amounts past this are refused; the plan is exact up to its range of 2**40 (see
// rules/plan.hpp), and balances may grow past the settings during a session.
inline constexpr double amount_limit = 1e12;
inline constexpr double plan_range = 1099511627776.0;  // 2**40

// The chances of one spin: a win lands in the bet set's 24 numbers of 37.
inline constexpr double p = std::size(rules::winning_numbers) / 37.0,
                        q = (37 - std::size(rules::winning_numbers)) / 37.0;

// A continuation test no balance passes: the level's stake lies past the plan's range.
inline constexpr std::int64_t never = std::int64_t{1} << 60;

struct Lattice {
    static constexpr int max_levels = rules::Plan::max_levels + 2;
    std::int64_t unit;     // 3 * base unit, in cents
    std::int64_t initial;  // round(initial_balance, 2), in cents: k = 0
    std::int64_t goal;     // least k whose final balance answers "yes"
    int levels;            // levels 1..levels have a stake within the range
    // need[L]: least k that passes the continuation test at level L (never past `levels`);
    // need[0] is unused.
    std::int64_t need[max_levels + 2];
    // Share of one corner at each level, round(bet_amount / 6, 2), in cents.
    std::int64_t share[max_levels + 2];

    // Equal lattices are one chain: they have the same odds. The order sorts them for look-ups.
    bool operator==(const Lattice&) const = default;
    auto operator<=>(const Lattice&) const = default;

    // Whether a stake of level L fits at balance k.
    bool fits(int level, std::int64_t k) const noexcept { return k >= need[level]; }
    // The least final k any session can end with: a bust at level L follows a loss at level
    // L - 1 from a balance that passed its test.
    std::int64_t lowest_final() const noexcept;
};

// ceil(a / b) for b > 0.
inline std::int64_t ceil_div(std::int64_t a, std::int64_t b) noexcept { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

// Builds the lattice of a plan whose stakes are those of a whole-cent base unit; false when
// they are not.
bool make_lattice(const rules::Plan& plan, Lattice& lattice) noexcept;

}  // namespace tesselon::odds
