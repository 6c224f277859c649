// The live chain state by state. A new high at or past the goal ends the session; so every high
// below the goal starts at most a bounded number of drawdowns, and each is solved state by state.
#include "live_chain.hpp"

#include "pacer.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace tesselon::odds {

double live_work(const Lattice& lattice) noexcept {
    if (lattice.goal <= 0) return 0.0;
    return static_cast<double>(lattice.goal) * static_cast<double>(lattice.goal - lattice.lowest_final());
}

void solve_live(const Lattice& lattice, int corner_levels, void (*poll)(), LiveOdds& odds) {
    odds = {};
    const LiveRules rules{lattice, corner_levels};
    if (rules.stops(0, 1)) {
        odds.chance[rules.outcome(0, 1)] = 1.0;
        return;
    }
    const std::int64_t highs = lattice.goal;  // positive: the first pass is made
    std::vector<double> arriving(static_cast<std::size_t>(highs), 0.0);
    arriving[0] = 1.0;
    std::vector<double> level_mass, next_mass;
    std::vector<std::pair<std::int64_t, double>> new_highs;
    // A drawdown's levels take from a few states to millions: the polls follow the states.
    Pacer pacer(poll);
    for (std::int64_t high = 0; high < highs; ++high) {
        pacer.done(1);
        const double mass = arriving[static_cast<std::size_t>(high)];
        if (mass == 0.0) continue;
        // One drawdown from `high` for a unit of mass; a return to the high starts it afresh.
        double back = 0.0, ended[outcomes] = {}, spins = 0.0, wagered = 0.0, final_sum = 0.0;
        new_highs.clear();
        level_mass.assign(2, 0.0);
        level_mass[0] = 1.0;
        for (int level = 1;; ++level) {
            const std::int64_t stake = std::int64_t{1} << level, win = stake / 2;
            next_mass.assign(static_cast<std::size_t>(2 * stake), 0.0);
            bool goes_on = false;
            // Deficits from the highest down: a win lowers the deficit within the level. The
            // polls come between runs of them.
            for (std::int64_t top = stake - 1; top >= 0; top -= Pacer::batch) {
                const std::int64_t bottom = std::max<std::int64_t>(top - Pacer::batch + 1, 0);
                for (std::int64_t deficit = top; deficit >= bottom; --deficit) {
                    const double x = level_mass[static_cast<std::size_t>(deficit)];
                    if (x == 0.0) continue;
                    const std::int64_t k = high - deficit;
                    if (rules.stops(k, level)) {
                        ended[rules.outcome(k, level)] += x;
                        final_sum += x * static_cast<double>(k);
                        continue;
                    }
                    spins += x;
                    wagered += x * static_cast<double>(stake);
                    const std::int64_t after_win = deficit - win;
                    if (after_win < 0)
                        new_highs.emplace_back(high - after_win, p * x);
                    else if (after_win == 0)
                        back += p * x;
                    else
                        level_mass[static_cast<std::size_t>(after_win)] += p * x;
                    next_mass[static_cast<std::size_t>(deficit + stake)] += q * x;
                    goes_on = true;
                }
                pacer.done(top - bottom + 1);
            }
            pacer.done(2 * stake);  // its next level cleared
            if (!goes_on) break;
            std::swap(level_mass, next_mass);
        }
        const double scale = mass / (1.0 - back);
        for (int o = 0; o < outcomes; ++o) odds.chance[o] += scale * ended[o];
        odds.spins += scale * spins;
        odds.wagered += scale * wagered;
        odds.final_sum += scale * final_sum;
        for (const auto& [reached, x] : new_highs) {
            if (reached >= highs) {
                odds.chance[won] += scale * x;
                odds.final_sum += scale * x * static_cast<double>(reached);
            } else {
                arriving[static_cast<std::size_t>(reached)] += scale * x;
            }
        }
    }
}

}  // namespace tesselon::odds
