// The levels a table's corner limit lets a live session play.
#pragma once
#include "lattice.hpp"

namespace tesselon::odds {

// Levels 1..corner_levels have round(bet_amount / 6, 2) <= max_corner (`limit`, the limit's
// value), compared as the loop compares: both are exact in doubles here.
inline int corner_levels(const Lattice& lattice, double limit) noexcept {
    int levels = 0;
    while (levels < lattice.levels && rules::cents_value(lattice.share[levels + 1]) <= limit) ++levels;
    return levels;
}

}  // namespace tesselon::odds
