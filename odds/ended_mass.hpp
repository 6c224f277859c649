// The sums of the mass a sweep sees end: its chance of success and of failure, its final
// balances and the highs it ended from.
//
// Each level sums apart, so that the sums of one high do not wait on one another, and keeps
// a lane for each high modulo `widest`, so that a group of highs adds to its own lanes
// exactly what single highs add. The chances are sums of millions of small terms whose error
// must stay far below the tolerance: the terms of each block of `block` highs are summed
// plainly (a level's block takes at most two terms a high, all of them non-negative, so its
// plain sum is within 2 * block roundoffs of theirs), and each block's sum goes into a
// compensated (Neumaier) sum.
#pragma once
#include "compensated.hpp"
#include "lanes.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

namespace tesselon::odds {

inline constexpr std::int64_t block = 256;

inline std::size_t lane_of(std::int64_t t) noexcept { return static_cast<std::size_t>(t) & (widest - 1); }

struct EndedMass {
    double final_sum[widest] = {}, depth[widest] = {};  // mass * final balance, mass * high
    double success = 0, failure = 0;
    double success_error = 0, failure_error = 0;                    // their compensation
    double block_success[widest] = {}, block_failure[widest] = {};  // the current block's terms

    // `mass` ends at the finals `final_k` from the group of highs at t, `highs`; its first
    // final is `first_final` (the finals rise by one a lane, so most groups end all on one
    // side of the goal).
    template <class Lane>
    void end(const Lane& mass, const Lane& final_k, std::int64_t first_final, const Lane& highs, std::int64_t t,
             std::int64_t goal) noexcept {
        constexpr auto width = static_cast<std::int64_t>(Lane::width);
        const std::size_t lane = lane_of(t);
        double *const success_lanes = block_success + lane, *const failure_lanes = block_failure + lane;
        if (first_final >= goal) {
            (Lane::load(success_lanes) + mass).store(success_lanes);
        } else if (first_final + width - 1 < goal) {
            (Lane::load(failure_lanes) + mass).store(failure_lanes);
        } else {
            const double goal_k = static_cast<double>(goal);  // exact, as are the finals
            (Lane::load(success_lanes) + mass.where_at_least(final_k, goal_k)).store(success_lanes);
            (Lane::load(failure_lanes) + mass.where_below(final_k, goal_k)).store(failure_lanes);
        }
        (Lane::load(final_sum + lane) + mass * final_k).store(final_sum + lane);
        (Lane::load(depth + lane) + mass * highs).store(depth + lane);
    }

    // At the end of each block. Most levels end nothing in a block, and adding 0 changes
    // neither sum nor error.
    void flush() noexcept {
        for (std::size_t lane = 0; lane < widest; ++lane) {
            if (block_success[lane] != 0.0) add_compensated(success, success_error, block_success[lane]);
            if (block_failure[lane] != 0.0) add_compensated(failure, failure_error, block_failure[lane]);
            block_success[lane] = block_failure[lane] = 0.0;
        }
    }
};

static_assert(widest == 4);
inline double lane_sum(const double* lanes) noexcept { return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]); }

// The sums over the levels, compensated: a sum of the plain lanes of `field`, and a chance.
inline double total(const std::vector<EndedMass>& levels, double (EndedMass::*field)[widest]) noexcept {
    double sum = 0.0, error = 0.0;
    for (const EndedMass& mass : levels)
        for (double x : mass.*field) add_compensated(sum, error, x);
    return sum + error;
}

inline double chance(const std::vector<EndedMass>& levels, double EndedMass::* field, double EndedMass::* field_error,
                     double (EndedMass::*block_field)[widest]) noexcept {
    double sum = 0.0, error = 0.0;
    for (const EndedMass& mass : levels) add_compensated(sum, error, mass.*field);
    for (const EndedMass& mass : levels) {
        add_compensated(sum, error, mass.*field_error);
        for (double x : mass.*block_field) add_compensated(sum, error, x);
    }
    return sum + error;
}

}  // namespace tesselon::odds
