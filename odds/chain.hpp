// A simulated session as a chain over its high-water marks, in lattice units (a stake of
// level L is 2**L, a win there nets 2**(L-1)).
//
// A drawdown starts at a high H with level 1. Its states below the high are (deficit e,
// level L). Level 1 wins to the new high H + 1 or loses to (2, 2); (2, 2) wins back to H
// (the high is reached again, the drawdown starts afresh) or loses to (6, 3). From level 3
// on, a loss at (e, L) enters level L + 1 in its upper half, at e + 2**L; a win at an upper
// state drops to the lower half, e - 2**L-1, and a win there makes a new high with overshoot
// 2**(L-1) - e. So, with S_2 = {2: q}, the mass of the states of level L (lower half first)
// is S_L = [p q S_L-1, q S_L-1]: the unconstrained drawdown is self-similar.
//
// The continuation test cuts it: an upper state (e, L) lives while H - e >= need[L]. Its
// balance is the lowest on its path and need[] rises with the level, so that one test
// decides the state and the lower state below it.
#pragma once
#include "lattice.hpp"

namespace tesselon::odds {

constexpr std::int64_t pow2(int k) noexcept { return std::int64_t{1} << k; }

// The weights of the chain's paths.
inline constexpr double pq = p * q;              // down to a lower half; back to the high from level 1
inline constexpr double p2q = p * p * q;         // an escape from a lower half
inline constexpr double qq = q * q;              // two losses: the bust that follows an upper state
inline constexpr double lower_bust = q * p * q;  // the bust that follows a lower state
inline constexpr double q1p = q * (1.0 + p);     // |S_L| / |S_L-1|: the upper half and the lower one

inline constexpr double unit_roundoff = 1.0 / 9007199254740992.0;  // 2**-53

// The highest level any state of a drawdown below `highs` can play: the least upper deficit
// of level L is 2**(L-1) + 2.
inline int top_level(const Lattice& lattice, std::int64_t highs) noexcept {
    int top = 3;  // the sweep's levels start at 3 (k = 2), alive or not
    for (int level = 3; level <= lattice.levels; ++level)
        if (lattice.need[level] + pow2(level - 1) + 2 < highs) top = level;
    return top;
}

}  // namespace tesselon::odds
