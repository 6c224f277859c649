// A live session solved as a sweep over its highs, with the level recurrence of the simulated
// session's sweep (level_pass.hpp): O(levels) a high, where the chain solved state by state
// (live_chain.hpp) takes O(deficits) a high.
//
// The live chain is the simulated one stopped twice more: a new high at or past the goal ends
// the session ("Won", the cut of the simulated sweep at the goal), and a level past the table's
// corner limit ends it ("Table Limit", or "Lost" when its stake does not fit either, the loop's
// first rule that holds). A bust whose final balance is the initial one is "Tied" below the
// limit; busts are tests on the final balance alone, as in the simulated sweep.
#pragma once
#include "live_chain.hpp"

namespace tesselon::odds {

// Whether the session ends before its first pass: no stake fits, the goal is reached, or the
// first corner share is past the table's limit. Such a session is solved at once, whatever
// its settings' span.
inline bool makes_no_pass(const Lattice& lattice, int corner_levels) noexcept {
    return LiveRules{lattice, corner_levels}.stops(0, 1);
}

// As solve_live, from the same lattice and corner levels. `poll` runs every 1024 highs.
void sweep_live(const Lattice& lattice, int corner_levels, void (*poll)(), LiveOdds& odds);

}  // namespace tesselon::odds
