// How far the exact solvers reach: a session's balances span so many steps of 3 * base unit
// from the lowest final balance to the goal, and past a limit the settings are refused in a
// player's words, with the least chip that would be solved.
#pragma once
#include "lattice.hpp"

namespace tesselon::odds {

// Steps a solve takes. Every whole-cent chip with amounts up to 10,000 lies within it (chip
// 0.01 with a goal and a stop-loss of 10,000 spans about 666,700): the session's sweep then
// cuts near 3e8 highs, some 9 s and 0.8 GB, and the live sweep takes some 30 ms.
inline constexpr std::int64_t max_span = 700000;

// The span of a session's settings: from the lowest final balance to the goal (at least one
// step above the start).
std::int64_t span_of(const Lattice& lattice) noexcept;

// Raises ValueError, naming the base unit `base_name`, when the span is past max_span.
void check_span(const Lattice& lattice, const char* base_name);

}  // namespace tesselon::odds
