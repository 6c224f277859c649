// A bound on the chance that the mass past a solve's cut fails.
//
// The unresolved mass mostly ends in success: a session far above the goal must lose it
// nearly all. Every session is a run of drawdowns from non-decreasing highs, the last of
// which busts, so its chance to fail is at most the sup over its highs H of
// rho(H) = P(a drawdown from H busts below the goal) / P(it busts), and for H past the cut:
// - a failing bust at level L sits on one upper state, of mass at most q**(L-1) (S_L peaks
//   at q**(L-1)), and each final balance below the goal names one state, its level at least
//   that of the deficit H - goal + 1; from level 3 on every deficit is 2 modulo 4, so only
//   one final balance in four can be met; and not all its states peak: writing an upper
//   deficit of level L as e = 2 + 4 n, S_L(e) = q**(L-1) p**z with z the zeros among the
//   L - 3 low bits of n (each level below L chose the lower half, pq, or the upper, q), so
//   the failing finals, one run of consecutive n, meet at most q**(L-1) times the largest sum
//   of p**z(n) over that many consecutive n (`FinalsWeight`), L the least level in the run;
// - by optional stopping on balance + wagered / 37 over one drawdown,
//   P(bust) * (H - lowest final) >= E[overshoot of the new high] + E[wagered] / 37, and the
//   levels a drawdown from the cut plays in full are played in full from any higher high.
// So the mass past the cut fails with chance at most `sup_ratio(cut)`.
//
// That sup is met only near the top of each octave of highs, where the failing finals sit on
// the heaviest states; a session passes through many highs and fails on average far less.
// So the averaged bound also bounds the sum over the highs H' a session from H >= cut goes on
// to start drawdowns at, of their number times the chance F(H') that the one from H' fails:
// - F(H') is at most the sum, over the finals x below the goal, of the mass of the upper state
//   H' - x; summed over H', each deficit e counts once for each final, at the least weight
//   of the highs e + x. A failing bust of level L whose parent is a lower state had that
//   state's upper source pass at x + 2**(L-2); where that is below need[L - 1] for every x
//   below the goal, the parent is an upper state (the top bit of n is 1).
// - A session starts at most 1 / (1 - p q) drawdowns at a high it reaches (it returns there
//   only by a loss at level 1 and a win at level 2). It reaches a high A from H (u = H - lowest
//   final, a = A - lowest final) with chance R <= u / (a + kappa (a - u)): optional stopping on
//   balance + wagered / 37 at the first high >= A or the bust gives R a + (1 - R) lowest final
//   + E[wagered] / 37 <= H, and the drawdowns on the way wager at least 37 W each (W from the
//   levels played in full) and climb at most O each on average (O, the escapes' overshoot over
//   every level a drawdown below A can play) while the high climbs a - u when it gets there,
//   so kappa = W / O.
// The unresolved mass lies at highs below cut + 2**top_k + 1, the u it takes for every unit.
#pragma once
#include "lattice.hpp"

#include <algorithm>

namespace tesselon::odds {

// The largest sum of p**z(n) over `finals` consecutive n, z counting the zeros among the
// low `bits` bits of n only (2**bits >= finals): such a run lies in two adjacent aligned
// blocks of 2**bits, the first one's end and the second one's start, so a cyclic window
// over one block covers every case; the bits above count no zeros, which only adds weight.
// It holds for deficits of level L when bits <= L - 3.
struct FinalsWeight {
    int bits = 0;
    double weight = 0.0;
};

// The lesser of the two bounds above on the chance that the mass past a cut fails (1 when
// the cut is too close to the goal for them).
class TailFailure {
public:
    explicit TailFailure(const Lattice& lattice);

    double ratio(std::int64_t cut) const noexcept { return ratio(cut, sup_ratio(cut)); }
    // The same, given the sup bound at the cut.
    double ratio(std::int64_t cut, double sup) const noexcept { return std::min(sup, averaged(cut)); }
    // The sup bound alone, which costs less.
    double sup_ratio(std::int64_t cut) const noexcept;

private:
    static constexpr int powers = Lattice::max_levels + 4;

    double run_weight(std::int64_t n, int shift, int bits) const noexcept;
    double averaged(std::int64_t cut) const noexcept;

    const Lattice* lattice_;
    FinalsWeight weight_;
    double p_pow_[powers], p1_pow_[powers], q_pow_[powers];
    std::int64_t playable_[Lattice::max_levels + 2] = {};
    double overshoot_[Lattice::max_levels + 2] = {};  // levels 1 .. L of the unconstrained drawdown
};

}  // namespace tesselon::odds
