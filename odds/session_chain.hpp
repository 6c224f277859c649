// The odds of a simulated session, solved forward over its high-water marks (see chain.hpp).
#pragma once
#include "lattice.hpp"

namespace tesselon::odds {

// What a solve proves about one simulated session. Amounts are in lattice units (k).
struct SessionOdds {
    double success_low, success_high;  // the success probability lies in [low, high] ...
    double rounding;                   // ... widened by this bound on floating-point error
    // Expectations from the highs below the cut, exact but for rounding; the mass that
    // reached a high past the cut is `unresolved`, and `unresolved_highs` sums mass * high.
    double wagered, spins, final_sum;
    double unresolved, unresolved_highs;
    // The share of the tail's wager range, 37 * (unresolved_highs - unresolved * lowest_final),
    // that it is estimated to wager, and the spins with the tail's estimated (expectations.hpp).
    double tail_share, spins_estimate;
    std::int64_t lowest_final;  // no session ends below this k
    std::int64_t cut;           // highs solved: 0 .. cut - 1
    long long steps;            // highs visited by the sweep, the tail's included

    // The unresolved mass's distance above the lowest final balance: 37 times it bounds the
    // tail's wager (from a high H a session wagers 37 * (H - its final balance) on average).
    double tail() const noexcept { return unresolved_highs - unresolved * static_cast<double>(lowest_final); }
};

// A solve gives up once it would need more highs than this (its memory grows with them, a few
// bytes a high), or highs past the plan's range. The settings the solvers take (see
// solver_range.hpp) cut below it at their tolerances.
inline constexpr std::int64_t max_highs = std::int64_t{1} << 29;
std::int64_t highs_limit(const Lattice& lattice) noexcept;

struct Tolerance {
    double success;  // the half-width of the success chance's range (before rounding)
    // The estimated part of the expected wager, relative to the whole (the spins' is held to
    // a fifth of it); infinite when only the chance is wanted.
    double expectations;
};

// Solves until both tolerances are met. The expectations of the mass past the cut are not
// solved but estimated from the solves at earlier cuts (see expectations.hpp). `poll` runs
// every few thousand highs and may throw (Ctrl-C); returns false when the cut would have to
// pass max_highs.
bool solve_session(const Lattice& lattice, const Tolerance& tolerance, void (*poll)(), SessionOdds& odds);

}  // namespace tesselon::odds
