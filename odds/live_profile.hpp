// A live session's whole profile: how it ends, with what balance, how long it lasts in bets
// and in table spins, and the largest stake it places.
//
// The live chain of live_chain.hpp, drawdown by drawdown, with two things more on each state:
// the bets the drawdown has placed to reach it (its path is unique, so that is one number)
// and whether it was entered from the level below. The outcomes, the final balances and the
// largest stake are numbers carried over the highs; the counts of bets and of table spins are
// power series carried the same way, cut at a length that holds the quantiles asked for.
#pragma once
#include "live_chain.hpp"

#include <vector>

namespace tesselon::odds {

struct LiveProfile {
    double chance[outcomes];
    double bets, table_spins, final_sum;  // expectations; final_sum in lattice units
    double drawdowns;                     // expected drawdowns started: each after a wait
    std::int64_t lowest;                  // the k of finals[0]
    std::vector<double> finals;           // P(final balance = lowest + i), i = 0, 1, ...
    // reached[L]: P(the session places a stake of level L or higher), L = 1..top; [0] is 0.
    std::vector<double> reached;
    // What the count series cost: their terms over all drawdowns (each a product with a
    // series) and the highs with a drawdown.
    double terms, visited_highs;
    int top;  // the highest level a drawdown may place: the series' rounding depth
};

// `corner_levels` as for solve_live; `wait` the misses in a row waited for before the first
// bet and after every new high below the goal.
void solve_live_profile(const Lattice& lattice, int corner_levels, int wait, void (*poll)(), LiveProfile& profile);

// The mean table spins of the same session with another wait: the bets, a wait a drawdown,
// the first one over at once with chance q**wait.
double table_spins_with(const LiveProfile& profile, int wait) noexcept;

// The distributions of the bets and of the table spins: P(count = n) for n below each length,
// exact but for rounding (the series are cut, and a cut changes no term below it).
struct LiveCounts {
    std::vector<double> bets, table_spins;
    double rounding;  // a bound on the error of any partial sum of either, floating-point error included
};

// The work and the memory (in doubles) of solve_counts with these lengths.
double counts_work(const LiveProfile& profile, int wait, std::int64_t bets_length, std::int64_t spins_length) noexcept;
double counts_memory(const Lattice& lattice, const LiveProfile& profile, std::int64_t bets_length,
                     std::int64_t spins_length) noexcept;

void solve_counts(const Lattice& lattice, int corner_levels, int wait, const LiveProfile& profile,
                  std::int64_t bets_length, std::int64_t spins_length, void (*poll)(), LiveCounts& counts);

}  // namespace tesselon::odds
