// A live session as a finite chain: it stops at the goal, so its highs stay below it. Solved
// here state by state, as the check of the live sweep (live_sweep.hpp), which live_outcomes runs.
#pragma once
#include "lattice.hpp"

namespace tesselon::odds {

enum Outcome { won, lost, table_limit, tied, outcomes };

// The live loop's three stops before every pass (the stake fits above the floor, the balance
// is below the goal, the corner share is within the table's limit) and its outcome rule, on
// the lattice.
struct LiveRules {
    const Lattice& lattice;
    int corner_levels;

    bool stops(std::int64_t k, int level) const noexcept {
        return !lattice.fits(level, k) || k >= lattice.goal || level > corner_levels;
    }
    // The first rule that holds: compared as the loop compares its doubles, which the
    // lattice's least passing k already encodes; k == 0 is the initial balance.
    Outcome outcome(std::int64_t k, int level) const noexcept {
        if (k >= lattice.goal) return won;
        if (!lattice.fits(level, k) && k != 0) return lost;
        if (level > corner_levels) return table_limit;
        return tied;
    }
};

struct LiveOdds {
    double chance[outcomes];
    double spins, wagered, final_sum;  // expectations; amounts in lattice units
};

// Work grows with (highs below the goal) * (deficits a drawdown can reach), and memory with
// the deficits; past these the solve is refused.
inline constexpr double max_live_work = 4e8;
inline constexpr std::int64_t max_live_deficits = std::int64_t{1} << 21;
double live_work(const Lattice& lattice) noexcept;

// `corner_levels`: levels 1..corner_levels have a corner share within the table's limit.
// `poll` runs about every millisecond of work (see pacer.hpp) and may throw.
void solve_live(const Lattice& lattice, int corner_levels, void (*poll)(), LiveOdds& odds);

}  // namespace tesselon::odds
