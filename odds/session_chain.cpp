// The solve: a sweep over the highs up to a cut, then the mass below the cut followed to its
// end.
//
// The high-water mark is unbounded and every session still ends (the balance loses 1/37 of
// each stake on average and stays above the floor). The sweep stops at a cut once the mass
// that has not yet ended is within the tolerance; the highs past the cut are then not played
// (their arrivals are the unresolved mass), and the mass of the highs below the cut is
// followed to its end. All terms are non-negative, so success and failure found so far are
// lower bounds: the true chance lies in [success, 1 - failure], and with the tail's bound
// (tail_failure.hpp) in [1 - failure - unresolved * ratio, 1 - failure].
#include "session_chain.hpp"

#include "chain.hpp"
#include "expectations.hpp"
#include "sweep.hpp"
#include "tail_failure.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tesselon::odds {
namespace {

// Follows the mass of the highs below the cut to its end and reads the results off.
SessionOdds finish(const Lattice& lattice, Sweep& sweep, std::int64_t cut, const TailFailure& tail, void (*poll)()) {
    const int top_k = top_level(lattice, cut) - 1;
    const std::int64_t end = cut + pow2(top_k) + 1;
    sweep.quiet(cut);
    for (std::int64_t t = cut; t < end; ++t) {
        const bool poll_now = (t & (poll_every - 1)) == 0;
        t = sweep.step_from(t, end, false, top_k);
        if (poll_now) poll();
    }
    SessionOdds odds;
    odds.success_high = 1.0 - sweep.failure();
    odds.success_low = std::max(sweep.success(), odds.success_high - sweep.unresolved() * tail.ratio(cut));
    // Each term is a sum of products of non-negative values; along any path from the start
    // a high adds at most a few operations per level, each off by at most one roundoff
    // (constants included). The compensated sums add two more per term, and the plain sums
    // of each block of highs 2 * block.
    const double per_high = 8.0 * (sweep.active() + 2);
    const double ended = sweep.success() + sweep.failure() + sweep.unresolved();
    odds.rounding =
        1.01 * unit_roundoff * ((per_high + 4.0 + 2.0 * block) * ended + per_high * sweep.depth_weight() + 4.0);
    odds.wagered = sweep.wagered();
    odds.spins = sweep.spins();
    odds.final_sum = sweep.final_sum();
    odds.unresolved = sweep.unresolved();
    odds.unresolved_highs = sweep.unresolved_highs();
    odds.tail_share = 0.5;  // the middle of the range, until estimated
    odds.spins_estimate = odds.spins;
    odds.lowest_final = lattice.lowest_final();
    odds.cut = cut;
    odds.steps = end;
    return odds;
}

// The expectations are first looked at from this cut on.
constexpr std::int64_t first_point = 2048;

// A solve that goes on past a cut finishes a copy of its sweep there, while its rings take at
// most this; past it, it finishes the sweep itself and sweeps again from the start to the cut,
// which costs the time of a second sweep (at most twice the first) rather than twice the memory.
constexpr std::size_t copy_limit = std::size_t{128} << 20;

// A fresh sweep stepped from the start to `cut` as the solve steps it: the same groups, so the
// same sweep bit for bit.
void sweep_to(const Lattice& lattice, std::int64_t highs, std::int64_t cut, void (*poll)(), Sweep& sweep) {
    sweep = Sweep(lattice, top_level(lattice, highs));
    for (std::int64_t t = 0; t < cut; ++t) {
        t = sweep.step_from(t, highs, true, sweep.top_k());
        if ((t & (poll_every - 1)) == poll_every - 1) poll();
    }
}

// The chance is read off at the first cut that meets its tolerance, the expectations at
// the first cut 2**j that meets theirs: the chance is then the same whichever tolerance the
// expectations have.
bool solve_within(const Lattice& lattice, std::int64_t highs, const Tolerance& tolerance, void (*poll)(),
                  SessionOdds& odds) {
    Sweep sweep(lattice, top_level(lattice, highs)), copy = sweep;
    const TailFailure tail(lattice);
    const bool want_expectations = std::isfinite(tolerance.expectations);
    std::vector<CutPoint> points;
    SessionOdds chance{}, expectations{};
    bool chance_done = false, expectations_done = !want_expectations;
    for (std::int64_t t = 0; t < highs; ++t) {
        t = sweep.step_from(t, highs, true, sweep.top_k());
        if ((t & (poll_every - 1)) != poll_every - 1) continue;
        poll();
        const std::int64_t cut = t + 1;
        // The mass not yet ended bounds what will be unresolved at this cut. The averaged bound
        // is worked out only where the sup bound is within a factor of 64 of enough.
        const double open = 1.0 - sweep.success() - sweep.failure();
        const double sup = chance_done ? 1.0 : tail.sup_ratio(cut);
        const bool chance_now = !chance_done && std::min(1.0, sup) * open <= 128.0 * tolerance.success &&
                                tail.ratio(cut, sup) * open <= 2.0 * tolerance.success;
        const bool point_now = !expectations_done && cut >= first_point && (cut & (cut - 1)) == 0;
        if (!chance_now && !point_now) continue;
        // A solve that is surely the last finishes the sweep itself, the others a copy (one
        // copy's memory serves them all) or, with large rings, the sweep swept again.
        SessionOdds at;
        if (chance_now && expectations_done) {
            at = finish(lattice, sweep, cut, tail, poll);
        } else if (sweep.ring_bytes() <= copy_limit) {
            copy = sweep;
            at = finish(lattice, copy, cut, tail, poll);
        } else {
            copy.free_rings();
            at = finish(lattice, sweep, cut, tail, poll);
            sweep_to(lattice, highs, cut, poll, sweep);
        }
        if (point_now) {
            points.push_back(cut_point(at));
            if (estimate_expectations(points, tolerance.expectations, at)) {
                expectations = at;
                expectations_done = true;
            }
        }
        if (chance_now) {
            chance = at;
            chance_done = true;
        }
        if (chance_done && expectations_done) {
            odds = want_expectations ? expectations : chance;
            odds.success_low = chance.success_low;
            odds.success_high = chance.success_high;
            odds.rounding = chance.rounding;
            return true;
        }
    }
    return false;
}

}  // namespace

std::int64_t highs_limit(const Lattice& lattice) noexcept {
    // The plan follows the rules' doubles exactly only for balances within its range; a
    // drawdown never rises above its high.
    const auto in_range = static_cast<std::int64_t>((plan_range * 100.0 - static_cast<double>(lattice.initial)) /
                                                    static_cast<double>(lattice.unit));
    return std::min(max_highs, in_range);
}

bool solve_session(const Lattice& lattice, const Tolerance& tolerance, void (*poll)(), SessionOdds& odds) {
    // One sweep sized for the largest cut: its levels start only as the highs reach them.
    return solve_within(lattice, highs_limit(lattice), tolerance, poll, odds);
}

}  // namespace tesselon::odds
