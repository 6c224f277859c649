// The live chain of live_chain.cpp, drawdown by drawdown in the same order (its chances come
// out bit for bit), with what the profile asks of each state on top.
//
// The count series. Let S_H(z) be the series of the drawdowns started at high H, by the count
// (bets, or table spins) at their start, and A_H(z) that of the arrivals at H. A drawdown from
// H places its bets one per state on a path of its own, so each place it leads to (a higher
// high, the same high again, an end) is reached with a few monomials c z^n. A new high below
// the goal, the same high again included, is waited out before the next bet: its count grows
// by W, the spins until `wait` misses in a row, with pgf G(z). So, with R_H the returns to H,
//   S_H = G (A_H + R_H S_H),   A_H' += (monomials from H to H') S_H,   ends += (monomials to an end) S_H,
// where the session's first wait is G_0 = q**wait + (1 - q**wait) G instead (it ends at once
// when the spins before the session all missed). R_H z-degree is 2 and G's is `wait`, so S_H
// is worked out term by term, and G as the chain of the misses counted so far: everything is
// a sum of positive terms. For the bets, G = G_0 = 1.
//
// The largest stake. Within a drawdown the level never falls, so the first stake of level L
// or higher that a session places is a state of level L entered from the level below. The
// chance of that is carried over the highs by the chain cut at level L: its arrivals are
// those whose path stayed below L.
#include "live_profile.hpp"

#include "chain.hpp"
#include "pacer.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tesselon::odds {
namespace {

// Where a unit of mass at a drawdown's start goes, and the bets placed on its way there.
struct Escape {
    std::int64_t reached;
    int level, bets;
    double mass;
};
struct Ending {
    std::int64_t k;
    int bets;
    double mass;
};

struct Drawdown {
    double back, ended[outcomes], spins, final_sum;
    std::vector<Escape> escapes;  // new highs, in the order the chain meets them
    std::vector<Ending> endings;
    std::vector<std::pair<int, double>> returns;  // to the same high: bets, mass
    double entered[Lattice::max_levels + 2];      // mass placing each level first (from below)
    int top;                                      // the highest level placed
    std::vector<double> level_mass, next_mass;
    std::vector<int> level_bets, next_bets;
};

// One drawdown from `high`, state by state as solve_live plays it.
void play(const LiveRules& rules, std::int64_t high, Pacer& pacer, Drawdown& d) {
    d.back = d.spins = d.final_sum = 0.0;
    std::fill(std::begin(d.ended), std::end(d.ended), 0.0);
    std::fill(std::begin(d.entered), std::end(d.entered), 0.0);
    d.escapes.clear();
    d.endings.clear();
    d.returns.clear();
    d.top = 0;
    d.level_mass.assign(2, 0.0);
    d.level_mass[0] = 1.0;
    d.level_bets.assign(2, 0);
    for (int level = 1;; ++level) {
        const std::int64_t stake = pow2(level), win = stake / 2;
        d.next_mass.assign(static_cast<std::size_t>(2 * stake), 0.0);
        d.next_bets.assign(static_cast<std::size_t>(2 * stake), 0);
        bool goes_on = false;
        for (std::int64_t top = stake - 1; top >= 0; top -= Pacer::batch) {
            const std::int64_t bottom = std::max<std::int64_t>(top - Pacer::batch + 1, 0);
            for (std::int64_t deficit = top; deficit >= bottom; --deficit) {
                const auto at = static_cast<std::size_t>(deficit);
                const double x = d.level_mass[at];
                if (x == 0.0) continue;
                const std::int64_t k = high - deficit;
                const int bets = d.level_bets[at];
                if (rules.stops(k, level)) {
                    d.ended[rules.outcome(k, level)] += x;
                    d.final_sum += x * static_cast<double>(k);
                    d.endings.push_back({k, bets, x});
                    continue;
                }
                d.spins += x;
                // The start, or an upper state (a lower one lies below 2**(L-1)).
                if (level == 1 || deficit >= win) d.entered[level] += x;
                d.top = level;
                const std::int64_t after_win = deficit - win;
                if (after_win < 0) {
                    d.escapes.push_back({high - after_win, level, bets + 1, p * x});
                } else if (after_win == 0) {
                    d.back += p * x;
                    d.returns.emplace_back(bets + 1, p * x);
                } else {
                    d.level_mass[static_cast<std::size_t>(after_win)] += p * x;
                    d.level_bets[static_cast<std::size_t>(after_win)] = bets + 1;
                }
                d.next_mass[static_cast<std::size_t>(deficit + stake)] += q * x;
                d.next_bets[static_cast<std::size_t>(deficit + stake)] = bets + 1;
                goes_on = true;
            }
            pacer.done(top - bottom + 1);
        }
        pacer.done(2 * stake);
        if (!goes_on) break;
        std::swap(d.level_mass, d.next_mass);
        std::swap(d.level_bets, d.next_bets);
    }
}

double power(double x, int n) noexcept {
    double y = 1.0;
    for (int i = 0; i < n; ++i) y *= x;
    return y;
}

// E[W]: (1 - q**w) / (p q**w), 0 for no wait.
double mean_wait(int wait) noexcept {
    const double qw = power(q, wait);
    return (1.0 - qw) / (p * qw);
}

// Levels 1..this may be placed: within the corner limit, and fitting some balance below the goal.
int placeable_levels(const LiveRules& rules) noexcept {
    const Lattice& lattice = rules.lattice;
    int levels = 0;
    for (int level = 1; level <= std::min(rules.corner_levels, lattice.levels); ++level)
        if (lattice.need[level] < lattice.goal) levels = level;
    return levels;
}

void add_at(std::vector<double>& v, std::int64_t i, double x) {
    const auto at = static_cast<std::size_t>(i);
    if (at >= v.size()) v.resize(at + 1, 0.0);
    v[at] += x;
}

}  // namespace

void solve_live_profile(const Lattice& lattice, int corner_levels, int wait, void (*poll)(), LiveProfile& profile) {
    profile = {};
    const LiveRules rules{lattice, corner_levels};
    if (rules.stops(0, 1)) {
        profile.chance[rules.outcome(0, 1)] = 1.0;
        profile.finals = {1.0};
        profile.reached = {0.0};
        return;
    }
    const std::int64_t highs = lattice.goal;
    const auto h = static_cast<std::size_t>(highs);
    profile.lowest = lattice.lowest_final();
    profile.finals.assign(static_cast<std::size_t>(highs - profile.lowest + 1), 0.0);
    std::vector<double> arriving(h, 0.0);
    arriving[0] = 1.0;
    // limited[L * highs + H]: the arrivals at H of the chain cut at level L.
    const int levels = placeable_levels(rules);
    std::vector<double> limited(static_cast<std::size_t>(levels + 1) * h, 0.0);
    for (int level = 2; level <= levels; ++level) limited[static_cast<std::size_t>(level) * h] = 1.0;
    profile.reached.assign(static_cast<std::size_t>(levels + 1), 0.0);
    profile.reached[1] = 1.0;
    Drawdown d;
    Pacer pacer(poll);
    for (std::int64_t high = 0; high < highs; ++high) {
        pacer.done(1);
        const auto at = static_cast<std::size_t>(high);
        const double mass = arriving[at];
        if (mass == 0.0) continue;
        play(rules, high, pacer, d);
        const double scale = mass / (1.0 - d.back);
        for (int o = 0; o < outcomes; ++o) profile.chance[o] += scale * d.ended[o];
        profile.bets += scale * d.spins;
        profile.final_sum += scale * d.final_sum;
        profile.drawdowns += scale;
        profile.visited_highs += 1.0;
        profile.terms += static_cast<double>(d.escapes.size() + d.endings.size());
        profile.top = std::max(profile.top, d.top);
        for (const Ending& e : d.endings) add_at(profile.finals, e.k - profile.lowest, scale * e.mass);
        for (const Escape& e : d.escapes) {
            if (e.reached >= highs) {
                profile.chance[won] += scale * e.mass;
                profile.final_sum += scale * e.mass * static_cast<double>(e.reached);
                add_at(profile.finals, e.reached - profile.lowest, scale * e.mass);
            } else {
                arriving[static_cast<std::size_t>(e.reached)] += scale * e.mass;
            }
        }
        for (int level = 2; level <= levels; ++level) {
            double* const cut = limited.data() + static_cast<std::size_t>(level) * h;
            if (cut[at] == 0.0) continue;
            // Returns place level 2: the cut at 2 has none.
            const double starts = cut[at] / (1.0 - (level > 2 ? d.back : 0.0));
            profile.reached[static_cast<std::size_t>(level)] += starts * d.entered[level];
            for (const Escape& e : d.escapes)
                if (e.reached < highs && e.level < level) cut[e.reached] += starts * e.mass;
        }
        pacer.done(static_cast<std::int64_t>(levels) * static_cast<std::int64_t>(d.escapes.size()));
    }
    profile.table_spins = table_spins_with(profile, wait);
}

double table_spins_with(const LiveProfile& profile, int wait) noexcept {
    return profile.bets + mean_wait(wait) * (profile.drawdowns - power(q, wait));
}

double counts_work(const LiveProfile& profile, int wait, std::int64_t bets_length, std::int64_t spins_length) noexcept {
    const auto b = static_cast<double>(bets_length), s = static_cast<double>(spins_length);
    if (wait == 0) return (profile.terms + 3.0 * profile.visited_highs) * std::max(b, s);  // one series
    return profile.terms * (b + s) + profile.visited_highs * (3.0 * b + (wait + 3.0) * s);
}

double counts_memory(const Lattice& lattice, const LiveProfile& profile, std::int64_t bets_length,
                     std::int64_t spins_length) noexcept {
    // A series waits at a high from the first arrival there to its drawdowns: a new high lies
    // less than 2**(top-1) above the one it escapes from.
    const double window = std::min(static_cast<double>(lattice.goal), std::ldexp(1.0, std::max(profile.top - 1, 0)));
    return (window + 3.0) * static_cast<double>(bets_length + spins_length);
}

namespace {

// One count's series over the highs.
struct Counted {
    int wait;
    std::size_t length;
    std::vector<std::vector<double>> arriving;
    std::vector<double> ended, starts, misses;
};

// S_H term by term (see the head of the file); `arrivals` null for the session's start.
void drawdown_starts(Counted& c, const double* arrivals, const std::vector<std::pair<int, double>>& returns) {
    const std::size_t m = c.length;
    const int w = c.wait;
    const double qw = power(q, w);
    c.starts.assign(m, 0.0);
    c.misses.assign(static_cast<std::size_t>(w), 0.0);  // mass waiting with r misses so far
    double* const s = c.starts.data();
    double* const x = c.misses.data();
    for (std::size_t n = 0; n < m; ++n) {
        double in = arrivals ? arrivals[n] : (n == 0 ? (w ? 1.0 - qw : 1.0) : 0.0);
        for (const auto& [bets, mass] : returns)
            if (n >= static_cast<std::size_t>(bets)) in += mass * s[n - static_cast<std::size_t>(bets)];
        if (w == 0) {
            s[n] = in;
            continue;
        }
        double waiting = 0.0;
        for (int r = 0; r < w; ++r) waiting += x[r];
        const double done = q * x[w - 1];
        for (int r = w - 1; r > 0; --r) x[r] = q * x[r - 1];
        x[0] = in + p * waiting;
        s[n] = done + (!arrivals && n == 0 ? qw : 0.0);
    }
}

struct Term {
    std::int64_t target;  // a high below the goal, or -1: the session ends
    int bets;
    double mass;
};

}  // namespace

void solve_counts(const Lattice& lattice, int corner_levels, int wait, const LiveProfile& profile,
                  std::int64_t bets_length, std::int64_t spins_length, void (*poll)(), LiveCounts& counts) {
    const LiveRules rules{lattice, corner_levels};
    counts = {};
    if (rules.stops(0, 1)) {
        counts.bets = counts.table_spins = {1.0};
        return;
    }
    const std::int64_t highs = lattice.goal;
    // Without a wait the table spins are the bets: one series serves both.
    const bool one = wait == 0;
    Counted kinds[2] = {
        {0, static_cast<std::size_t>(one ? std::max(bets_length, spins_length) : bets_length), {}, {}, {}, {}},
        {wait, static_cast<std::size_t>(one ? 0 : spins_length), {}, {}, {}, {}}};
    for (Counted& c : kinds) {
        c.arriving.resize(static_cast<std::size_t>(highs));
        c.ended.assign(c.length, 0.0);
    }
    Drawdown d;
    std::vector<Term> terms;
    Pacer pacer(poll);
    for (std::int64_t high = 0; high < highs; ++high) {
        pacer.done(1);
        const auto at = static_cast<std::size_t>(high);
        if (high > 0 && kinds[0].arriving[at].empty() && kinds[1].arriving[at].empty()) continue;
        play(rules, high, pacer, d);
        terms.clear();
        for (const Escape& e : d.escapes) terms.push_back({e.reached < highs ? e.reached : -1, e.bets, e.mass});
        for (const Ending& e : d.endings) terms.push_back({-1, e.bets, e.mass});
        // Equal places and counts as one term; each target's series is then written in one run.
        std::sort(terms.begin(), terms.end(), [](const Term& a, const Term& b) {
            return a.target != b.target ? a.target < b.target : a.bets < b.bets;
        });
        std::size_t kept = 0;
        for (const Term& t : terms) {
            if (kept > 0 && terms[kept - 1].target == t.target && terms[kept - 1].bets == t.bets)
                terms[kept - 1].mass += t.mass;
            else
                terms[kept++] = t;
        }
        terms.resize(kept);
        for (Counted& c : kinds) {
            std::vector<double>& arrivals = c.arriving[at];
            if (c.length == 0 || (high > 0 && arrivals.empty())) continue;
            drawdown_starts(c, high > 0 ? arrivals.data() : nullptr, d.returns);
            std::vector<double>().swap(arrivals);
            const double* const s = c.starts.data();
            std::size_t first = 0;
            while (first < c.length && s[first] == 0.0) ++first;
            pacer.done(static_cast<std::int64_t>(c.length) * (c.wait + 2));
            for (const Term& t : terms) {
                const auto shift = static_cast<std::size_t>(t.bets);
                if (shift + first >= c.length) continue;
                std::vector<double>& to = t.target < 0 ? c.ended : c.arriving[static_cast<std::size_t>(t.target)];
                if (to.empty()) to.assign(c.length, 0.0);
                double* const out = to.data() + shift;
                const double mass = t.mass;
                const std::size_t end = c.length - shift;
                for (std::size_t n = first; n < end; ++n) out[n] += mass * s[n];
                pacer.done(static_cast<std::int64_t>(end - first));
            }
        }
    }
    counts.bets = std::move(kinds[0].ended);
    counts.table_spins = one ? counts.bets : std::move(kinds[1].ended);
    // Every value is a sum of products of positive numbers. A product passes through at most
    // 2 * top + 2 roundings of its weight (p and q rounded too) and, at each high on its way,
    // the wait and the returns (a few roundings a count step) and its sum into a target (at
    // most one rounding a term of all drawdowns, and as many where equal terms were merged); a
    // partial sum adds one a step. Each rounding counts twice (p and q are themselves rounded),
    // and the whole is at most 1.
    const double longest = static_cast<double>(std::max(bets_length, spins_length));
    const double depth = 2.0 * (profile.visited_highs * (2.0 * profile.top + 4.0 + longest * (wait + 4.0)) +
                                2.0 * profile.terms + longest);
    counts.rounding = 1.01 * depth * unit_roundoff;
}

}  // namespace tesselon::odds
