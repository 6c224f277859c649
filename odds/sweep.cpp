#include "sweep.hpp"

#include "sweep_way.hpp"

#include <algorithm>

namespace tesselon::odds {

Sweep::Sweep(const Lattice& lattice, int top)
    : lattice_(&lattice),
      top_k_(top - 1),
      schedule_(top_k_ + 1),
      ended_(top_k_ + 1),
      played_(widest * (top_k_ + 1), 0.0),
      newest_(widest * (top_k_ + 1), 0.0),
      arrival_weights_(top_k_ + 2, 0.0) {
    rings_.slots.assign(8, 0.0);
    double newest = q, weight = 0.0;
    for (int k = 2; k <= top_k_; ++k) {
        // Where the tests of `count` pass, as ranges of t.
        const std::int64_t live = lattice.need[k + 1], next = lattice.need[k + 2];
        schedule_[k] = {.start = live + pow2(k),
                        .live = live + pow2(k + 1),
                        .upper_end = next + pow2(k + 2),
                        .lower_end = next + 3 * pow2(k),
                        .stake = static_cast<double>(pow2(k + 1))};
        for (std::size_t j = 0; j < widest; ++j) newest_[widest * static_cast<std::size_t>(k) + j] = newest;
        weight += p2q * newest;
        arrival_weights_[k + 1] = weight;
        newest *= q;
    }
}

double Sweep::spins() const noexcept {
    double sum = 0.0;
    for (std::size_t k = 2; k < schedule_.size(); ++k) sum += q1p * played_sum(k);
    return sum + level_one_visits_ + (1.0 + q) * level_two_visits_;  // levels 1 and 2
}

double Sweep::wagered() const noexcept {
    double sum = 0.0;
    for (std::size_t k = 2; k < schedule_.size(); ++k) sum += q1p * played_sum(k) * schedule_[k].stake;
    return sum + 2.0 * level_one_visits_ + (2.0 + 4.0 * q) * level_two_visits_;  // levels 1 and 2
}

std::int64_t Sweep::step_from(std::int64_t t, std::int64_t end, bool below_cut, int top_k) {
    advance(t, top_k);
    const std::int64_t stop = std::min((t | (poll_every - 1)) + 1, end);
    // A narrower group than the way's fills in where the way's does not fit, and only there.
#ifdef TESSELON_QUADS_AVX
    if (sweep_way == SweepWay::quads && (t & 3) == 0 && t + 4 <= stop && steady(t + 3, top_k))
        return run_quads(t, stop, below_cut, top_k);
#endif
    if (sweep_way != SweepWay::single && (t & 1) == 0 && t + 2 <= stop && steady(t + 1, top_k))
        return run<Pair>(t, sweep_way == SweepWay::pairs ? stop : t + 2, below_cut, top_k);
    return run<One>(t, sweep_way == SweepWay::single ? stop : t + 1, below_cut, top_k);
}

// The levels' runs at high t. Each run changes at a high known in advance: until the
// first of those, nothing is looked at.
void Sweep::advance(std::int64_t t, int top_k) {
    if (t < next_change_ && top_k == change_top_) return;
    const auto at = [&](int k) -> const LevelSchedule& { return schedule_[static_cast<std::size_t>(k)]; };
    while (live_ <= top_k && t >= at(live_).live) ++live_;
    while (settled_ < live_ && t >= at(settled_).upper_end) ++settled_;
    while (active_ < top_k && t >= at(active_ + 1).start) {
        ++active_;
        rings_.slots.resize(static_cast<std::size_t>(pow2(active_)), 0.0);
    }
    // Past the cut no drawdown starts. W_k(t - 2**k) spans the visits of t - 2**k + 2 ..
    // t - 2, so the levels with 2**k <= t + 2 - cut are exactly zero from here on and the
    // ring slots they would read are never read again: the sweep starts above them.
    while (first_ <= active_ && pow2(first_) <= t + 2 - quiet_from_) ++first_;
    settled_end_ = std::min(std::max(settled_, first_), std::min(live_, active_ + 1));
    counted_end_ = std::min(live_, active_ + 1);
    arrival_weight_ = arrival_weights_[static_cast<std::size_t>(std::min(live_, top_k + 1))];
    next_change_ = never;
    change_top_ = top_k;
    if (live_ <= top_k) next_change_ = std::min(next_change_, at(live_).live);
    if (settled_ < live_) next_change_ = std::min(next_change_, at(settled_).upper_end);
    if (active_ < top_k) next_change_ = std::min(next_change_, at(active_ + 1).start);
    if (first_ <= active_) next_change_ = std::min(next_change_, pow2(first_) + quiet_from_ - 2);
}

// What a level pass hands over for the group of highs at t.
template <class Lane>
struct Sweep::Counts {
    Sweep& sweep;
    std::int64_t t;
    double* played;  // the sweep's played_ at the group's lanes
    void level_two(const Lane& w) {
        if (sweep.settled_ > 2) return play(2, w);  // it counts and nothing of it ends any more
        alignas(32) double each[Lane::width];
        w.store(each);
        for (std::size_t j = 0; j < Lane::width; ++j) sweep.count(2, each[j], t + static_cast<std::int64_t>(j));
    }
    void settled(int k, const Lane& w) { play(k, w); }
    void ending(int k, const Lane& w) {
        play(k, w);
        sweep.end_busts(k, w, t);
    }
    void play(int k, const Lane& w) {
        double* const at = played + widest * static_cast<std::size_t>(k);
        (Lane::load(at) + w).store(at);
    }
};

// Groups of highs from t (a multiple of the width) up to `stop`, the runs steady for the
// first; returns the last high stepped.
template <class Lane>
inline std::int64_t Sweep::run(std::int64_t t, const std::int64_t stop, const bool below_cut, const int top_k) {
    constexpr auto width = static_cast<std::int64_t>(Lane::width);
    const LevelPass<Lane> pass(runs(), rings_.slots.data(), newest_.data());
    const auto more = [&] { return t + 2 * width <= stop && steady(t + 2 * width - 1, top_k); };
    if (!below_cut && v2_ == 0.0 && v1_ == 0.0) {
        // Two highs past the cut every v is 0: the arrivals (`arrive` reduced to what it
        // computes then) only add up.
        for (;; t += width) {
            const Lane arriving =
                Lane::all(p2q) * pass.quiet_values(t, Counts<Lane>{*this, t, played_.data() + lane_of(t)});
            double* const unresolved = unresolved_ + lane_of(t);
            double* const unresolved_highs = unresolved_highs_ + lane_of(t);
            (Lane::load(unresolved) + arriving).store(unresolved);
            (Lane::load(unresolved_highs) + arriving * Lane::counting(static_cast<double>(t))).store(unresolved_highs);
            end_high(t + width - 1);
            if (!more()) return t + width - 1;
        }
    }
    alignas(32) double olders[2][Lane::width * (Lattice::max_levels + 2)];
    int now = 0;
    Lane older_arrivals = pass.older_parts(t, olders[now]);
    for (;; t += width, now ^= 1) {
        const Counts<Lane> counts{*this, t, played_.data() + lane_of(t)};
        const Lane visits = visit(t, older_arrivals, below_cut);
        const bool next = more();
        if (next)
            older_arrivals = pass.template values<true>(t, olders[now], visits, olders[now ^ 1], counts);
        else
            pass.template values<false>(t, olders[now], visits, nullptr, counts);
        end_high(t + width - 1);
        if (!next) return t + width - 1;
    }
}

#ifdef TESSELON_QUADS_AVX
TESSELON_AVX_LOOP std::int64_t Sweep::run_quads(std::int64_t t, std::int64_t stop, bool below_cut, int top_k) {
    return run<Quad>(t, stop, below_cut, top_k);
}
#endif

// The arrivals at the group of highs at t, from the levels' sums, and (below the cut) the
// drawdowns started there; returns v(t - 2) .. v(t + width - 3).
template <class Lane>
inline Lane Sweep::visit(std::int64_t t, const Lane& older_arrivals, bool below_cut) {
    constexpr std::size_t width = Lane::width;
    alignas(32) double arrivals[width];
    older_arrivals.store(arrivals);
    double v[width + 2] = {v2_, v1_};  // v(t - 2), v(t - 1), then the group's
    if (below_cut && t > 0 && t - 6 >= lattice_->need[3] && t - 2 >= lattice_->need[2]) {
        // Every drawdown of the group plays level 2 and none of their busts below level 4
        // counts: `arrive` reduced to what it computes then, in its order.
        for (std::size_t j = 0; j < width; ++j) {
            v[j + 2] = (p * v[j + 1] + p2q * arrivals[j] + arrival_weight_ * v[j]) * (1.0 / (1.0 - pq));
            level_two_visits_ += v[j + 2];
        }
        v2_ = v[width];
        v1_ = v[width + 1];
    } else {
        for (std::size_t j = 0; j < width; ++j) {
            arrive(t + static_cast<std::int64_t>(j), arrivals[j], below_cut);
            v[j + 2] = v1_;
        }
    }
    return Lane::of(v);
}

// The arrivals at t and (below the cut) the drawdown started there.
void Sweep::arrive(std::int64_t t, double older_arrivals, bool below_cut) {
    const double v2 = v2_;
    const double arrivals = (t == 0 ? 1.0 : 0.0) + p * v1_ + p2q * older_arrivals + arrival_weight_ * v2;
    double visits = 0.0;
    if (below_cut) {
        const bool second_lives = t - 2 >= lattice_->need[2];
        visits = arrivals * (second_lives ? 1.0 / (1.0 - pq) : 1.0);
        start_drawdown(t, visits, second_lives);
    } else {
        unresolved_[lane_of(t)] += arrivals;
        unresolved_highs_[lane_of(t)] += arrivals * static_cast<double>(t);
    }
    v2_ = v1_;
    v1_ = visits;
}

// Levels 1 and 2 and the busts at levels 2 and 3, which the correlations do not cover.
void Sweep::start_drawdown(std::int64_t t, double v, bool second_lives) {
    EndedMass& ended = ended_[1];
    (second_lives ? level_two_visits_ : level_one_visits_) += v;
    const auto end = [&](double mass, std::int64_t final_k) {
        ended.end(One{mass}, One{static_cast<double>(final_k)}, final_k, One{static_cast<double>(t)}, t,
                  lattice_->goal);
    };
    if (!second_lives) return end(q * v, t - 2);
    if (t - 6 < lattice_->need[3]) end(qq * v, t - 6);
}

// W_k(t - 2**k) of one high, wherever it lies among the runs.
void Sweep::count(int k, double w, std::int64_t t) {
    const LevelSchedule& s = schedule_[static_cast<std::size_t>(k)];
    if (t < s.live) return;
    played_[widest * static_cast<std::size_t>(k) + lane_of(t)] += w;
    // The lower busts end before the upper ones: past upper_end the level only counts.
    if (t < s.upper_end) end_busts(k, One{w}, t);
}

// The busts of level k + 2 that W_k(t - 2**k) makes for a level of the ending run (the ends
// rise with the level, and `settled_` is the first level whose end lies past t).
template <class Lane>
inline void Sweep::end_busts(int k, const Lane& w, std::int64_t t) noexcept {
    constexpr auto width = static_cast<std::int64_t>(Lane::width);
    const LevelSchedule& s = schedule_[static_cast<std::size_t>(k)];
    EndedMass& ended = ended_[static_cast<std::size_t>(k)];
    const std::int64_t goal = lattice_->goal;
    const Lane highs = Lane::counting(static_cast<double>(t));
    const std::int64_t upper = pow2(k + 2), lower = 3 * pow2(k);
    ended.end(Lane::all(qq) * w, highs - Lane::all(static_cast<double>(upper)), t - upper, highs, t, goal);
    if (t < s.lower_end) {
        Lane mass = Lane::all(lower_bust) * w;
        if (t + width > s.lower_end) mass = mass.where_below(highs, static_cast<double>(s.lower_end));
        ended.end(mass, highs - Lane::all(static_cast<double>(lower)), t - lower, highs, t, goal);
    }
}

}  // namespace tesselon::odds
