#include "lattice.hpp"

#include <algorithm>

namespace tesselon::odds {

bool make_lattice(const rules::Plan& plan, Lattice& lattice) noexcept {
    const std::int64_t first = plan.level[1].stake;
    if (plan.levels < 1 || first % 6 != 0) return false;
    const std::int64_t cents = first / 6;
    for (int level = 1; level <= plan.levels; ++level) {
        const rules::Level& l = plan.level[level];
        const std::int64_t doubling = std::int64_t{1} << (level - 1);
        if (l.stake != 6 * cents * doubling || l.credit != 9 * cents * doubling) return false;
    }
    lattice.unit = 3 * cents;
    lattice.initial = plan.initial;
    lattice.goal = ceil_div(plan.goal_needed - plan.initial, lattice.unit);
    lattice.levels = plan.levels;
    for (int level = 1; level <= Lattice::max_levels + 1; ++level) {
        const bool in_plan = level <= plan.levels;
        lattice.need[level] = in_plan ? ceil_div(plan.level[level].needed - plan.initial, lattice.unit) : never;
        lattice.share[level] = in_plan ? plan.level[level].credit / 9 : never;
    }
    lattice.need[0] = lattice.share[0] = 0;
    return true;
}

std::int64_t Lattice::lowest_final() const noexcept {
    std::int64_t lowest = 0;  // a session that places no bet ends where it began
    for (int level = 1; level <= levels; ++level) lowest = std::min(lowest, need[level] - (std::int64_t{1} << level));
    return lowest;
}

}  // namespace tesselon::odds
