#include "tail_failure.hpp"

#include "chain.hpp"

#include <bit>
#include <cmath>
#include <vector>

namespace tesselon::odds {
namespace {

FinalsWeight finals_weight(std::int64_t finals) {
    FinalsWeight w;
    while (pow2(w.bits) < finals) ++w.bits;
    const std::size_t size = static_cast<std::size_t>(pow2(w.bits));
    std::vector<double> prefix(2 * size + 1, 0.0);  // sums over the block laid out twice
    for (std::size_t i = 0; i < 2 * size; ++i)
        prefix[i + 1] = prefix[i] + std::pow(p, w.bits - std::popcount(i % size));
    for (std::size_t start = 0; start < size; ++start)
        w.weight = std::max(w.weight, prefix[start + static_cast<std::size_t>(finals)] - prefix[start]);
    // The prefix sums are within 2 * size roundoffs of exact, each at most 2 * size.
    w.weight += 8.0 * static_cast<double>(size * size) * unit_roundoff;
    return w;
}

// The finals below the goal that failing busts can meet: one in four.
std::int64_t finals_count(const Lattice& lattice) noexcept { return (lattice.goal - lattice.lowest_final() + 3) / 4; }

// Expected overshoot and wagered of the levels a drawdown from the cut plays in full (from any
// higher high too), from the sizes and first moments of S_L: |S_L| = q (1 + p) |S_L-1|,
// M_L = q (1 + p) M_L-1 + q 2**(L-1) |S_L-1|. Given `last`, those of levels 1 .. last of the
// unconstrained drawdown instead.
struct Played {
    double overshoot, wagered;
};

Played played_in_full(const Lattice& lattice, std::int64_t cut, int last = 0) noexcept {
    double size = q, moment = 2 * q;  // S_2
    Played played{p, 2.0 + 4.0 * q};
    for (int level = 3;
         last ? level <= last : level <= lattice.levels && cut - (pow2(level) - 2) >= lattice.need[level]; ++level) {
        const double half = static_cast<double>(pow2(level - 1));
        played.overshoot += p2q * (half * size - moment);  // escapes from the lower half of `level`
        played.wagered += q1p * size * 2.0 * half;
        const double next_size = q * (1.0 + p) * size;
        moment = q * (1.0 + p) * moment + q * half * size;
        size = next_size;
    }
    return played;
}

// The sup bound on rho(H) for every H >= cut.
double fail_ratio(const Lattice& lattice, std::int64_t cut, const FinalsWeight& weight) noexcept {
    if (lattice.goal <= lattice.lowest_final()) return 0.0;  // no session can fail
    const std::int64_t deficit = cut - lattice.goal + 1;
    if (deficit <= 6 || cut - 2 < lattice.need[2]) return 1.0;
    const auto [overshoot, wagered] = played_in_full(lattice, cut);
    int m = 0;
    while (pow2(m + 1) <= deficit) ++m;
    // Each deficit of the run has level m + 1 or more.
    const double finals = static_cast<double>(finals_count(lattice));
    const double met = weight.bits <= m - 2 ? std::min(finals, weight.weight) : finals;
    const double ratio = met * std::pow(q, m) *
                         (static_cast<double>(pow2(m + 1) + lattice.goal - 1 - lattice.lowest_final())) /
                         (overshoot + wagered / 37.0);
    return ratio < 1.0 ? ratio * (1.0 + 1e-12) : 1.0;
}

}  // namespace

TailFailure::TailFailure(const Lattice& lattice)
    : lattice_(&lattice), weight_(finals_weight(std::max<std::int64_t>(finals_count(lattice), 1))) {
    for (int i = 0; i < powers; ++i) {
        p_pow_[i] = i ? p_pow_[i - 1] * p : 1.0;
        p1_pow_[i] = i ? p1_pow_[i - 1] * (1.0 + p) : 1.0;
        q_pow_[i] = i ? q_pow_[i - 1] * q : 1.0;
    }
    // playable_[L]: the least high past which some level from L on can be played (its least
    // upper state, as in top_level); a drawdown below A plays no level past the last L with
    // playable_[L] < A.
    for (int level = lattice.levels; level >= 1; --level) {
        playable_[level] = lattice.need[level] + pow2(level - 1) + 2;
        if (level < lattice.levels) playable_[level] = std::min(playable_[level], playable_[level + 1]);
    }
    for (int level = 1; level <= Lattice::max_levels; ++level)
        overshoot_[level] = played_in_full(lattice, 0, std::max(level, 2)).overshoot;
}

double TailFailure::sup_ratio(std::int64_t cut) const noexcept { return fail_ratio(*lattice_, cut, weight_); }

// The sum of p**z(n) over n in [n, the end of its aligned block of 2**shift), z counting the
// zeros among the low `bits` bits of n (bits >= shift).
double TailFailure::run_weight(std::int64_t n, int shift, int bits) const noexcept {
    const std::int64_t fixed = (n >> shift) & (pow2(bits - shift) - 1);
    const std::int64_t low = n & (pow2(shift) - 1);
    const double fixed_weight = p_pow_[bits - shift - std::popcount(static_cast<std::uint64_t>(fixed))];
    if (low == 0) return p1_pow_[shift] * fixed_weight;                           // a whole block
    double sum = p_pow_[shift - std::popcount(static_cast<std::uint64_t>(low))];  // n itself
    int zeros = 0;                                                                // among the bits of `low` above i
    for (int i = shift - 1; i >= 0; --i) {
        if ((low >> i) & 1) continue;
        sum += p_pow_[zeros] * p1_pow_[i];  // the same bits above i, a 1 at i, any below
        ++zeros;
    }
    return sum * fixed_weight;
}

// The averaged bound.
double TailFailure::averaged(std::int64_t cut) const noexcept {
    const Lattice& lattice = *lattice_;
    const std::int64_t lowest = lattice.lowest_final();
    if (lattice.goal <= lowest) return 0.0;
    const std::int64_t least = cut - lattice.goal + 1;  // the least deficit of a failing bust
    if (least <= 6 || cut - 2 < lattice.need[2]) return 1.0;
    const double wagered = played_in_full(lattice, cut).wagered / 37.0;
    const double farthest = static_cast<double>(cut + pow2(top_level(lattice, cut) - 1) + 1 - lowest);
    int top = 3;
    // The chance to reach a high >= `high` from any unresolved high.
    const auto reach = [&](std::int64_t high) {
        const double a = static_cast<double>(high - lowest);
        if (a <= farthest) return 1.0;
        while (top < lattice.levels && playable_[top + 1] < high) ++top;
        const double kappa = wagered / overshoot_[top];
        return std::min(1.0, farthest / (a + kappa * (a - farthest)));
    };
    double sum = 0.0;
    for (int level = 3; level <= lattice.levels + 1; ++level) {
        if (pow2(level) - 2 < least) continue;  // every upper deficit of the level is below it
        // Its upper deficits are 2 + 4 n for n in [2**bits, 2**(bits + 1)).
        const int bits = level - 3;
        std::int64_t n = pow2(bits);
        if (level >= 4 && lattice.goal - 1 + pow2(level - 2) < lattice.need[level - 1]) n += pow2(bits - 1);
        n = std::max(n, ceil_div(least - 2, 4));
        const int shift = std::max(0, bits - 3);  // eight blocks a level
        for (; n < pow2(bits + 1); n = ((n >> shift) + 1) << shift)
            sum += q_pow_[level - 1] * run_weight(n, shift, bits) * reach(2 + 4 * n + lowest);
        // The levels above hold at most their upper halves, q**(L-1) (1 + p)**(L-3) each.
        if (level <= lattice.levels) {
            const double rest = q_pow_[level] * p1_pow_[level - 2] / (1.0 - q1p) * reach(pow2(level) + 2 + lowest);
            if (rest <= 1e-2 * sum) {
                sum += rest;
                break;
            }
        }
    }
    const double ratio = sum * static_cast<double>(lattice.goal - lowest) / (1.0 - pq);
    return ratio < 1.0 ? ratio * (1.0 + 1e-12) : 1.0;
}

}  // namespace tesselon::odds
