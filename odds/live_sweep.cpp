// The live sweep: at high t, the arrivals from the levels' older parts and the visits of t - 1
// and t - 2 (see level_pass.hpp); below the goal they start a drawdown, from the goal on they
// are "Won". Levels 1 and 2 and the busts of levels 2 and 3 are worked out at the drawdown's
// start, the levels from 3 on through W_k(t - 2**k): the upper and lower states of level k + 1
// (played), their escapes (arrivals at t) and their losses to level k + 2, each a stop or a
// state that plays on. One high at a time: a live solve spans the highs below the goal only.
#include "live_sweep.hpp"

#include "chain.hpp"
#include "ended_mass.hpp"
#include "level_pass.hpp"
#include "rings.hpp"

#include <algorithm>
#include <vector>

namespace tesselon::odds {
namespace {

class LiveSweep {
public:
    LiveSweep(const Lattice& lattice, int corner_levels)
        : lattice_(lattice),
          corner_levels_(corner_levels),
          // Levels 1 .. top_k_ + 1 can be played: none past the table's limit, and none whose
          // least upper state lies below the floor from every high below the goal.
          top_k_(std::min(top_level(lattice, lattice.goal), corner_levels) - 1),
          newest_(widest * static_cast<std::size_t>(std::max(top_k_, 2) + 1), 0.0),
          played_(static_cast<std::size_t>(std::max(top_k_, 2) + 1), 0.0) {
        rings_.slots.assign(static_cast<std::size_t>(pow2(std::max(top_k_, 3))), 0.0);
        double newest = q;
        for (int k = 2; k <= top_k_; ++k, newest *= q)
            for (std::size_t j = 0; j < widest; ++j) newest_[widest * static_cast<std::size_t>(k) + j] = newest;
    }

    void run(void (*poll)(), LiveOdds& odds);

private:
    struct Counts {
        LiveSweep& sweep;
        std::int64_t t;
        void level_two(const One& w) { sweep.count(2, w.v, t); }
        void settled(int k, const One& w) { sweep.count(k, w.v, t); }
        void ending(int k, const One& w) { sweep.count(k, w.v, t); }
    };

    // W_k(t - 2**k) counts from this high on: the upper state of level k + 1 it names, at
    // t - 2**(k+1), has its stake above the floor.
    std::int64_t live_from(int k) const noexcept { return lattice_.need[k + 1] + pow2(k + 1); }

    void start_drawdown(std::int64_t t, double v);
    void count(int k, double w, std::int64_t t);
    // `mass` stops at final balance x on reaching `level` (a bust, or a level past the limit).
    void stop(double mass, std::int64_t x, int level);
    void end(Outcome outcome, double mass, std::int64_t x) {
        add_compensated(chance_[outcome], error_[outcome], mass);
        add_compensated(final_sum_, final_error_, mass * static_cast<double>(x));
    }

    const Lattice& lattice_;
    const int corner_levels_;
    const int top_k_;  // W_2 .. W_top_k count; below 2, levels 1 and 2 are all
    Rings rings_;
    std::vector<double> newest_;  // S_k(2**k - 2), as the level pass reads it
    std::vector<double> played_;  // [k]: the sum of W_k(t - 2**k) where it counts
    double chance_[outcomes] = {}, error_[outcomes] = {}, final_sum_ = 0.0, final_error_ = 0.0;
    double level_one_visits_ = 0.0, level_two_visits_ = 0.0;
};

void LiveSweep::run(void (*poll)(), LiveOdds& odds) {
    const std::int64_t goal = lattice_.goal;
    const bool second_plays = corner_levels_ >= 2;
    // Every visit lies below the goal, and the last value that spans one comes 2**top_k highs
    // after it.
    const std::int64_t last_high = goal + pow2(std::max(top_k_, 2)) + 2;
    alignas(32) double olders[widest * (Lattice::max_levels + 2)] = {};
    double v1 = 0.0, v2 = 0.0;  // the visits of t - 1 and t - 2
    int counted = 2;            // W_2 .. W_counted-1 count at this high
    double arrival_weight = 0.0;
    for (std::int64_t t = 0; t < last_high; ++t) {
        if ((t & 1023) == 1023) poll();
        while (counted <= top_k_ && t >= live_from(counted)) {
            arrival_weight += p2q * newest_[widest * static_cast<std::size_t>(counted)];
            ++counted;
        }
        const LevelRuns runs{3, 3, std::max(counted, 3), top_k_};
        const LevelPass<One> pass(runs, rings_.slots.data(), newest_.data());
        const double older_arrivals = pass.older_parts(t, olders).v;
        const double arrivals = (t == 0 ? 1.0 : 0.0) + p * v1 + p2q * older_arrivals + arrival_weight * v2;
        double visits = 0.0;
        if (t < goal) {
            const bool second_lives = second_plays && t - 2 >= lattice_.need[2];
            visits = arrivals * (second_lives ? 1.0 / (1.0 - pq) : 1.0);
            start_drawdown(t, visits);
        } else if (arrivals != 0.0) {
            end(won, arrivals, t);
        }
        pass.values<false>(t, olders, One{v2}, nullptr, Counts{*this, t});
        v2 = v1;
        v1 = visits;
    }
    for (int o = 0; o < outcomes; ++o) odds.chance[o] = chance_[o] + error_[o];
    odds.final_sum = final_sum_ + final_error_;
    odds.spins = level_one_visits_;
    odds.wagered = 2.0 * level_one_visits_;
    if (second_plays) {
        odds.spins += (1.0 + q) * level_two_visits_;
        odds.wagered += (2.0 + 4.0 * q) * level_two_visits_;
    }
    for (int k = 2; k <= top_k_; ++k) {
        odds.spins += q1p * played_[static_cast<std::size_t>(k)];
        odds.wagered += q1p * played_[static_cast<std::size_t>(k)] * static_cast<double>(pow2(k + 1));
    }
}

// Level 1 plays from every high below the goal; a loss there takes the stake of level 2 at
// t - 2, and a loss at level 2 that of level 3 at t - 6.
void LiveSweep::start_drawdown(std::int64_t t, double v) {
    if (corner_levels_ < 2 || t - 2 < lattice_.need[2]) {
        level_one_visits_ += v;
        return stop(q * v, t - 2, 2);
    }
    level_two_visits_ += v;
    if (corner_levels_ < 3 || t - 6 < lattice_.need[3]) stop(qq * v, t - 6, 3);
}

void LiveSweep::count(int k, double w, std::int64_t t) {
    if (k > top_k_ || t < live_from(k)) return;
    played_[static_cast<std::size_t>(k)] += w;
    // The losses of the upper state at t - 2**(k+1) and of the lower state at t - 2**k.
    const std::int64_t upper = t - pow2(k + 2), lower = t - 3 * pow2(k);
    const bool last = k + 1 >= corner_levels_;
    if (last || upper < lattice_.need[k + 2]) stop(qq * w, upper, k + 2);
    if (last || lower < lattice_.need[k + 2]) stop(lower_bust * w, lower, k + 2);
}

// The loop's outcome rule for a stop at `level` (a bust's balance is below the goal).
void LiveSweep::stop(double mass, std::int64_t x, int level) {
    end(LiveRules{lattice_, corner_levels_}.outcome(x, level), mass, x);
}

}  // namespace

void sweep_live(const Lattice& lattice, int corner_levels, void (*poll)(), LiveOdds& odds) {
    odds = {};
    // No pass at all: the start is the stop (the balance is the initial one, so not "Lost").
    const LiveRules rules{lattice, corner_levels};
    if (rules.stops(0, 1)) {
        odds.chance[rules.outcome(0, 1)] = 1.0;
        return;
    }
    LiveSweep sweep(lattice, corner_levels);
    sweep.run(poll, odds);
}

}  // namespace tesselon::odds
