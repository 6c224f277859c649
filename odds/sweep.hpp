// The sweep over the highs of a simulated session: the visits of each high, the mass that
// ends below it and the mass that arrives past the cut, through the level recurrence of
// level_pass.hpp, one high or a group of two or four at a time (sweep_way.hpp).
#pragma once
#include "ended_mass.hpp"
#include "level_pass.hpp"
#include "rings.hpp"

#include <cstdint>
#include <vector>

namespace tesselon::odds {

// The solves poll, and look at their cut, every this many highs: a sweep steps no group
// across a multiple of it.
inline constexpr std::int64_t poll_every = 1024;

class Sweep {
public:
    // A sweep of levels up to `top`.
    Sweep(const Lattice& lattice, int top);

    // The high t, or the groups of highs from t while the sweep's way and `end` allow and the
    // levels' runs stay as they are; returns the last high stepped. Below the cut a high's
    // drawdown starts; past it the arrivals are the unresolved mass. Levels above `top_k`
    // are skipped: nothing of theirs is alive any more.
    std::int64_t step_from(std::int64_t t, std::int64_t end, bool below_cut, int top_k);

    int top_k() const noexcept { return top_k_; }
    // From `cut` on, no high is visited.
    void quiet(std::int64_t cut) noexcept {
        quiet_from_ = cut;
        next_change_ = 0;  // the first run moves with it
    }
    int active() const noexcept { return active_; }
    std::size_t ring_bytes() const noexcept { return rings_.slots.capacity() * sizeof(double); }
    // Gives the rings' memory back; the sweep is then done with.
    void free_rings() noexcept { rings_.slots = std::vector<double>(); }

    double success() const noexcept {
        return chance(ended_, &EndedMass::success, &EndedMass::success_error, &EndedMass::block_success);
    }
    double failure() const noexcept {
        return chance(ended_, &EndedMass::failure, &EndedMass::failure_error, &EndedMass::block_failure);
    }
    double final_sum() const noexcept { return total(ended_, &EndedMass::final_sum); }
    double depth_weight() const noexcept { return total(ended_, &EndedMass::depth); }  // sum of ended mass * its high
    double spins() const noexcept;
    double wagered() const noexcept;
    // The mass that arrived past the cut, and that mass times its high.
    double unresolved() const noexcept { return lane_sum(unresolved_); }
    double unresolved_highs() const noexcept { return lane_sum(unresolved_highs_); }

private:
    // When W_k(t - 2**k) counts: from `live` on, an upper state of level k + 1 lived
    // (t - 2**(k+1) >= need[k+1]): its escapes arrive at t and it was played; busts at level
    // k + 2 from an upper parent have final t - 2**(k+2) and from a lower parent t - 3 * 2**k,
    // and count while those are below need[k+2], before `upper_end` and `lower_end` (the
    // parents lived from `live` on as well).
    //
    // Level k is computed from `start` on, so that a sweep sized for its largest cut costs
    // no more early on than one sized for a small cut. W_k(y) needs W_k-1(y) from the ring,
    // written 2**(k-1) highs after y: level k started at start_k = need[k+1] + 2**k is
    // exact from start_k + 2**(k-1) on when level k - 1 is exact from then, and level k - 1
    // is exact from live_k-1 + 2**(k-1) <= live_k (need[] rises with the level). Values
    // of level k before then are wrong, but nothing reads them: level k counts from live_k
    // and level k + 1 starts later still.
    struct LevelSchedule {
        std::int64_t start, live, upper_end, lower_end;
        double stake;  // of level k + 1
    };
    template <class Lane>
    struct Counts;

    void advance(std::int64_t t, int top_k);
    // Whether `advance(t)` would leave the runs as they are.
    bool steady(std::int64_t t, int top_k) const noexcept { return t < next_change_ && top_k == change_top_; }
    LevelRuns runs() const noexcept { return {first_, settled_end_, counted_end_, active_}; }

    template <class Lane>
    std::int64_t run(std::int64_t t, std::int64_t stop, bool below_cut, int top_k);
#ifdef TESSELON_QUADS_AVX
    TESSELON_AVX_LOOP std::int64_t run_quads(std::int64_t t, std::int64_t stop, bool below_cut, int top_k);
#endif
    template <class Lane>
    Lane visit(std::int64_t t, const Lane& older_arrivals, bool below_cut);
    void arrive(std::int64_t t, double older_arrivals, bool below_cut);
    void start_drawdown(std::int64_t t, double v, bool second_lives);
    void count(int k, double w, std::int64_t t);
    template <class Lane>
    void end_busts(int k, const Lane& w, std::int64_t t) noexcept;
    // After the high t, everything of it added.
    void end_high(std::int64_t t) noexcept {
        if ((t & (block - 1)) == block - 1)
            for (EndedMass& mass : ended_) mass.flush();
    }
    double played_sum(std::size_t k) const noexcept { return lane_sum(played_.data() + widest * k); }

    const Lattice* lattice_;
    int top_k_;
    Rings rings_;  // level k's at [2**(k-1), 2**k): see level_pass.hpp
    std::vector<LevelSchedule> schedule_;
    std::vector<EndedMass> ended_;  // [1]: levels 1 and 2; [k]: level k + 1 and the busts of k + 2
    // Of level k, at widest * k + lane_of(t): the sum of W_k(t - 2**k) over the highs where it
    // counts; q (1 + p) times it is the mass of the upper states of level k + 1 and the lower
    // states below them.
    std::vector<double> played_;
    std::vector<double> newest_;           // S_k(2**k - 2) at widest * k, once a lane
    std::vector<double> arrival_weights_;  // [k]: the weight of v(t - 2) in the arrivals when levels 2 .. k - 1 live
    // The runs of levels at this high: levels 2 .. live_ - 1 count, and below settled_ nothing
    // of theirs ends any more; levels first_ .. active_ are computed, the others are 0 or past
    // `top_k`. settled_end_ and counted_end_ bound the runs among the computed levels.
    int live_ = 2, settled_ = 2, active_ = 2, first_ = 3;
    int settled_end_ = 3, counted_end_ = 3;
    std::int64_t quiet_from_ = never;
    std::int64_t next_change_ = 0;  // the runs stay as they are below this high ...
    int change_top_ = 0;            // ... for this top level
    double arrival_weight_ = 0.0;
    // The visits whose drawdown plays level 1 only, and those that play level 2 as well.
    double level_one_visits_ = 0.0, level_two_visits_ = 0.0;
    double v1_ = 0, v2_ = 0;                                          // visits of the last two highs
    double unresolved_[widest] = {}, unresolved_highs_[widest] = {};  // by lane, as the sums
};

}  // namespace tesselon::odds
