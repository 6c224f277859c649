// The expectations of the mass past a solve's cut, estimated from the solves at earlier cuts.
//
// The sweep's figures at cuts 2**j converge geometrically (the chain far above the floor is
// self-similar under doubling), so the spins' limit is extrapolated from the last four cuts
// (Aitken's delta-squared, with the ratio's own drift) and the wager's from the share of its
// proven tail range that the last doublings resolved.
#pragma once
#include "session_chain.hpp"

#include <vector>

namespace tesselon::odds {

// The expectations at one cut: what the highs below it give, and the proven range of the
// rest's wager (each unresolved unit of mass at a high H wagers 37 * (H - its final balance)
// more, its final balance lying in [lowest final, H]).
struct CutPoint {
    double wagered, range, spins;
};

inline CutPoint cut_point(const SessionOdds& odds) noexcept { return {odds.wagered, 37.0 * odds.tail(), odds.spins}; }

// Whether the expectations estimated from the cuts c / 8, c / 4, c / 2 and c (the last four
// points) meet `tolerance`; if so the estimates go into `odds`, the solve at c.
bool estimate_expectations(const std::vector<CutPoint>& points, double tolerance, SessionOdds& odds) noexcept;

}  // namespace tesselon::odds
