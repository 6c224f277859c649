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
#include "rings.hpp"
#include "sweep_way.hpp"
#include "tail_failure.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define TESSELON_PAIRS_SSE2 1
#endif
// Four highs side by side take AVX, chosen at run time: the functions that use it carry the
// target themselves and the rest of the module stays as the build's flags make it.
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define TESSELON_QUADS_AVX 1
#define TESSELON_AVX [[gnu::target("avx"), gnu::always_inline]] inline
#endif

namespace tesselon::odds {
namespace {

// The solves poll for Ctrl-C every this many highs.
constexpr std::int64_t poll_every = 1024;

// The sweep sums the chances of a block of this many highs plainly (see Sweep::flush).
constexpr std::int64_t block = 256;

// The sweep's sums keep a lane for each high modulo `lanes`, so that highs computed side by
// side (two or four) add to their own lanes exactly what single highs add.
constexpr std::size_t lanes = 4;
std::size_t lane_of(std::int64_t t) noexcept { return static_cast<std::size_t>(t) & (lanes - 1); }

// Two highs' values side by side: the operations are those of each high alone, so a pair of
// highs computes what two single steps compute, bit for bit.
#ifdef TESSELON_PAIRS_SSE2
struct Pair {
    __m128d v;
    static Pair load(const double* p) noexcept { return {_mm_loadu_pd(p)}; }
    static Pair of(double first, double second) noexcept { return {_mm_set_pd(second, first)}; }
    static Pair both(double x) noexcept { return {_mm_set1_pd(x)}; }
    void store(double* p) const noexcept { _mm_storeu_pd(p, v); }
    double first() const noexcept { return _mm_cvtsd_f64(v); }
    double second() const noexcept { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
    friend Pair operator+(Pair a, Pair b) noexcept { return {_mm_add_pd(a.v, b.v)}; }
    friend Pair operator-(Pair a, Pair b) noexcept { return {_mm_sub_pd(a.v, b.v)}; }
    friend Pair operator*(Pair a, Pair b) noexcept { return {_mm_mul_pd(a.v, b.v)}; }
    // This pair where x's lane is at least (below) `bound`, 0 elsewhere.
    Pair where_at_least(Pair x, double bound) const noexcept { return {_mm_and_pd(_mm_cmpge_pd(x.v, _mm_set1_pd(bound)), v)}; }
    Pair where_below(Pair x, double bound) const noexcept { return {_mm_and_pd(_mm_cmplt_pd(x.v, _mm_set1_pd(bound)), v)}; }
};
#else
struct Pair {
    double a, b;
    static Pair load(const double* p) noexcept { return {p[0], p[1]}; }
    static Pair of(double first, double second) noexcept { return {first, second}; }
    static Pair both(double x) noexcept { return {x, x}; }
    void store(double* p) const noexcept { p[0] = a, p[1] = b; }
    double first() const noexcept { return a; }
    double second() const noexcept { return b; }
    friend Pair operator+(Pair x, Pair y) noexcept { return {x.a + y.a, x.b + y.b}; }
    friend Pair operator-(Pair x, Pair y) noexcept { return {x.a - y.a, x.b - y.b}; }
    friend Pair operator*(Pair x, Pair y) noexcept { return {x.a * y.a, x.b * y.b}; }
    Pair where_at_least(Pair x, double bound) const noexcept { return {x.a >= bound ? a : 0.0, x.b >= bound ? b : 0.0}; }
    Pair where_below(Pair x, double bound) const noexcept { return {x.a < bound ? a : 0.0, x.b < bound ? b : 0.0}; }
};
#endif

#ifdef TESSELON_QUADS_AVX
// Four highs' values side by side, as Pair two.
struct Quad {
    __m256d v;
    TESSELON_AVX static Quad load(const double* p) noexcept { return {_mm256_loadu_pd(p)}; }
    TESSELON_AVX static Quad of(double a, double b, double c, double d) noexcept { return {_mm256_set_pd(d, c, b, a)}; }
    TESSELON_AVX static Quad all(double x) noexcept { return {_mm256_set1_pd(x)}; }
    TESSELON_AVX void store(double* p) const noexcept { _mm256_storeu_pd(p, v); }
    TESSELON_AVX Quad where_at_least(Quad x, double bound) const noexcept {
        return {_mm256_and_pd(_mm256_cmp_pd(x.v, _mm256_set1_pd(bound), _CMP_GE_OQ), v)};
    }
    TESSELON_AVX Quad where_below(Quad x, double bound) const noexcept {
        return {_mm256_and_pd(_mm256_cmp_pd(x.v, _mm256_set1_pd(bound), _CMP_LT_OQ), v)};
    }
};
TESSELON_AVX Quad operator+(Quad a, Quad b) noexcept { return {_mm256_add_pd(a.v, b.v)}; }
TESSELON_AVX Quad operator-(Quad a, Quad b) noexcept { return {_mm256_sub_pd(a.v, b.v)}; }
TESSELON_AVX Quad operator*(Quad a, Quad b) noexcept { return {_mm256_mul_pd(a.v, b.v)}; }
#endif

// The sweep over highs, written in terms of where mass lands (see chain.hpp):
// - an escape from level L lands at H' = H + 2**(L-1) - e and its upper state had balance
//   H' - 2**L: it lived iff H' - 2**L >= need[L], a test on H' alone;
// - a bust at level L has final balance x = H - e and lived at level L - 1 at x + 2**(L-1)
//   (upper parent) or x + 2**(L-2) (lower parent): tests on x alone.
// So every sum over sources H is a dyadic correlation of the visits v with S_k:
//   W_k(y) = sum over e of S_k(e) v(y + e) = p q W_k-1(y) + q W_k-1(y + 2**(k-1)),
// one value per (k, y), and the sweep over highs costs O(levels) a high.
class Sweep {
public:
    Sweep(const Lattice& lattice, int top)
        : lattice_(&lattice), top_k_(top - 1), uses_(top_k_ + 1), sums_(top_k_ + 1), played_(lanes * (top_k_ + 1), 0.0),
          newest_(lanes * (top_k_ + 1), 0.0), live_weight_(top_k_ + 2, 0.0) {
        rings_.slots.assign(8, 0.0);
        double newest = q, weight = 0.0;
        for (int k = 2; k <= top_k_; ++k) {
            // Where the tests of `use` pass, as ranges of t.
            const std::int64_t live = lattice.need[k + 1], next = lattice.need[k + 2];
            uses_[k] = {live + pow2(k + 1), next + pow2(k + 2), next + 3 * pow2(k), static_cast<double>(pow2(k + 1)),
                        live + pow2(k)};
            // S_k(2**k - 2) = q**(k-1): the weight of v(t - 2) in W_k(t - 2**k), once a lane (for pairs and quads)
            for (std::size_t j = 0; j < lanes; ++j) newest_[lanes * static_cast<std::size_t>(k) + j] = newest;
            weight += p2q * newest;
            live_weight_[k + 1] = weight;  // the weight of v(t - 2) in the arrivals when levels 2..k live
            newest *= q;
        }
    }

    // One high t: the correlations that complete now, the arrivals at t, and (when t is
    // below the cut) the drawdown started there. Levels above `top_k` are skipped: nothing
    // of theirs is alive any more.
    //
    // v(t) depends on v(t - 2) through every level; W_k splits into the part of older highs
    // (Y_k, computed without v(t - 2)) and newest_[lanes k] * v(t - 2), so the chain from one high to
    // the next is a few operations, not a few per level, and the levels overlap.
    void step(std::int64_t t, bool below_cut, int top_k) {
        advance(t, top_k);
        single(t, below_cut);
        end_high(t);
    }

    // The highs t and t + 1, t even: two steps, computed side by side where the levels' runs
    // are the same for both (all but a few highs a level).
    void step_pair(std::int64_t t, bool below_cut, int top_k) {
        advance(t, top_k);
        if (!steady(t + 1, top_k)) {
            single(t, below_cut);
            end_high(t);
            return step(t + 1, below_cut, top_k);
        }
        const Pair v2 = Pair::of(v2_, v1_);
        double* const rings = rings_.slots.data();
        Pair below = Pair::both(q) * v2;
        if (settled_ > 2) {  // level 2 counts and nothing of it ends any more
            double* const two = played_.data() + lanes * 2 + lane_of(t);
            (Pair::load(two) + below).store(two);
        } else {
            use(2, below.first(), t);
            use(2, below.second(), t + 1);
        }
        if (first_ > 3) below = Pair::both(0.0);
        const int quiet_end = quiet_end_, live_end = live_end_;
        Pair older = Pair::both(0.0), older_arrivals = Pair::both(0.0);
        int k = first_;
        // Level k >= 3 keeps at least four slots, so t and t + 1 take two adjacent ones. The
        // members are read into locals: the ring's stores would make the compiler reload them.
        std::int64_t ring = pow2(first_ - 1);  // level k's ring starts at 2**(k-1) and has as many slots
        const double* const newest = newest_.data();
        double* const played = played_.data() + lane_of(t);
        const auto level = [&](int k) {
            double* const slot = rings + (ring | (t & (ring - 1)));
            ring <<= 1;
            older = Pair::both(pq) * Pair::load(slot) + Pair::both(q) * older;
            const Pair w = older + Pair::load(newest + lanes * k) * v2;
            below.store(slot);
            below = w;
            return w;
        };
        for (; k < quiet_end; ++k) {
            const Pair w = level(k);
            older_arrivals = older_arrivals + older;
            (Pair::load(played + lanes * k) + w).store(played + lanes * k);
        }
        for (; k < live_end; ++k) {
            const Pair w = level(k);
            older_arrivals = older_arrivals + older;
            (Pair::load(played + lanes * k) + w).store(played + lanes * k);
            ending_pair(k, w, t);
        }
        for (; k <= active_; ++k) level(k);
        arrive(t, older_arrivals.first(), below_cut);
        arrive(t + 1, older_arrivals.second(), below_cut);
        end_high(t + 1);
    }

#ifdef TESSELON_QUADS_AVX
    // The highs t .. t + 3, t a multiple of 4, where the processor has AVX, and the quads after
    // them up to `stop` while the levels' runs stay as they are; returns the last high stepped.
    //
    // A quad's levels have an older part that reads ring slots written at least four highs
    // before (level k >= 3 keeps 2**(k-1) slots), so the older parts of all four highs come
    // first; the arrivals then give v(t) .. v(t + 3) one after the other, and the levels' values
    // and sums follow. The values of one quad and the older parts of the next go in one pass
    // over the levels: at level 3 the next quad reads the slots this one has just written, at
    // the levels above slots written before. Each lane's operations are a single high's, in its
    // order, so the figures are those of single highs bit for bit.
    [[gnu::target("avx")]] std::int64_t step_quads(std::int64_t t, std::int64_t stop, bool below_cut, int top_k) {
        advance(t, top_k);
        if (!steady(t + 3, top_k)) {
            single(t, below_cut);
            end_high(t);
            for (std::int64_t j = 1; j < 4; ++j) step(t + j, below_cut, top_k);
            return t + 3;
        }
        alignas(32) double olders[2][lanes * (Lattice::max_levels + 2)];
        int now = 0;
        Quad visits = quad_visits(t, quad_olders(t, olders[now]), below_cut);
        while (t + 7 < stop && steady(t + 7, top_k)) {
            const Quad older_arrivals = quad_values(t, olders[now], visits, olders[now ^ 1]);
            end_high(t + 3);
            t += 4;
            now ^= 1;
            visits = quad_visits(t, older_arrivals, below_cut);
        }
        quad_values(t, olders[now], visits, olders[now ^ 1]);  // the next quad's part unused
        end_high(t + 3);
        return t + 3;
    }

    // The older parts of the levels of highs t .. t + 3 into `olders`, and their sum over the
    // levels that count.
    TESSELON_AVX Quad quad_olders(std::int64_t t, double* olders) const noexcept {
        const double* const rings = rings_.slots.data();
        Quad older = Quad::all(0.0), older_arrivals = Quad::all(0.0);
        std::int64_t ring = pow2(first_ - 1);
        int k = first_;
        for (; k < live_end_; ++k, ring <<= 1) {
            older = older_part(rings + (ring | (t & (ring - 1))), older);
            older.store(olders + lanes * k);
            older_arrivals = older_arrivals + older;
        }
        for (; k <= active_; ++k, ring <<= 1) {
            older = older_part(rings + (ring | (t & (ring - 1))), older);
            older.store(olders + lanes * k);
        }
        return older_arrivals;
    }

    // The arrivals at t .. t + 3 and the drawdowns started there; returns v(t - 2) .. v(t + 1).
    TESSELON_AVX Quad quad_visits(std::int64_t t, Quad older_arrivals, bool below_cut) {
        alignas(32) double arrivals[lanes];
        older_arrivals.store(arrivals);
        const double v2 = v2_, v1 = v1_;
        double v0 = 0.0, v_1 = 0.0;  // v(t), v(t + 1)
        if (below_cut && t > 0 && t - 6 >= lattice_->need[3] && t - 2 >= lattice_->need[2]) {
            // All four drawdowns play level 2 and none of their busts below level 4 counts:
            // `arrive` reduced to what it computes then, in its order.
            double older_v = v2, last_v = v1;
            for (std::size_t j = 0; j < lanes; ++j) {
                const double visits = (p * last_v + p2q * arrivals[j] + arrival_weight_ * older_v) * (1.0 / (1.0 - pq));
                lives_visits_ += visits;
                older_v = last_v;
                last_v = visits;
                if (j == 0) v0 = visits;
                if (j == 1) v_1 = visits;
            }
            v2_ = older_v;
            v1_ = last_v;
        } else {
            arrive(t, arrivals[0], below_cut);
            arrive(t + 1, arrivals[1], below_cut);
            v0 = v2_, v_1 = v1_;
            arrive(t + 2, arrivals[2], below_cut);
            arrive(t + 3, arrivals[3], below_cut);
        }
        return Quad::of(v2, v1, v0, v_1);
    }

    // The levels' values and sums for highs t .. t + 3 from their older parts and visits, and
    // the older parts of the next four highs into `next_olders` (their sum over the levels that
    // count is returned); those only read the rings.
    TESSELON_AVX Quad quad_values(std::int64_t t, const double* olders, Quad visits, double* next_olders) {
        Quad below = Quad::all(q) * visits;  // W_2
        if (settled_ > 2) {
            double* const two = played_.data() + lanes * 2;
            (Quad::load(two) + below).store(two);
        } else {
            alignas(32) double two[lanes];
            below.store(two);
            for (std::size_t j = 0; j < lanes; ++j) use(2, two[j], t + static_cast<std::int64_t>(j));
        }
        const int first = first_, quiet_end = quiet_end_, live_end = live_end_, active = active_;
        if (first > 3) below = Quad::all(0.0);
        double* const rings = rings_.slots.data();
        const double* const newest = newest_.data();
        double* const played = played_.data();
        std::int64_t ring = pow2(first - 1);
        int k = first;
        const std::int64_t next = t + 4;
        Quad next_older = Quad::all(0.0), next_arrivals = Quad::all(0.0);
#pragma GCC unroll 2
        for (; k < quiet_end; ++k, ring <<= 1) {
            const Quad w = quad_level(rings + (ring | (t & (ring - 1))), olders + lanes * k, newest + lanes * k, visits, below);
            (Quad::load(played + lanes * k) + w).store(played + lanes * k);
            next_older = older_part(rings + (ring | (next & (ring - 1))), next_older);
            next_older.store(next_olders + lanes * k);
            next_arrivals = next_arrivals + next_older;
        }
        for (; k < live_end; ++k, ring <<= 1) {
            const Quad w = quad_level(rings + (ring | (t & (ring - 1))), olders + lanes * k, newest + lanes * k, visits, below);
            (Quad::load(played + lanes * k) + w).store(played + lanes * k);
            ending_quad(k, w, t);
            next_older = older_part(rings + (ring | (next & (ring - 1))), next_older);
            next_older.store(next_olders + lanes * k);
            next_arrivals = next_arrivals + next_older;
        }
        for (; k <= active; ++k, ring <<= 1) {
            quad_level(rings + (ring | (t & (ring - 1))), olders + lanes * k, newest + lanes * k, visits, below);
            next_older = older_part(rings + (ring | (next & (ring - 1))), next_older);
            next_older.store(next_olders + lanes * k);
        }
        return next_arrivals;
    }

    // Quads past the cut once the last visits are two highs behind, from t up to `stop` while
    // the levels' runs stay as they are; returns the last high stepped. Every v is 0 there, so
    // a level's value is its older part (adding 0 * newest changes no bit), levels 1 and 2 are
    // empty, and the arrivals only add up; no high waits on another.
    [[gnu::target("avx")]] std::int64_t step_quiet_quads(std::int64_t t, std::int64_t stop, int top_k) {
        advance(t, top_k);
        if (!steady(t + 3, top_k)) {
            for (std::int64_t j = 0; j < 4; ++j) step(t + j, false, top_k);
            return t + 3;
        }
        double* const rings = rings_.slots.data();
        double* const played = played_.data();
        const int first = first_, quiet_end = quiet_end_, live_end = live_end_, active = active_;
        for (;;) {
            Quad older = Quad::all(0.0), older_arrivals = Quad::all(0.0), below = Quad::all(0.0);
            std::int64_t ring = pow2(first - 1);
            int k = first;
            for (; k < quiet_end; ++k, ring <<= 1) {
                const Quad w = quiet_level(rings + (ring | (t & (ring - 1))), older, below);
                older_arrivals = older_arrivals + w;
                (Quad::load(played + lanes * k) + w).store(played + lanes * k);
            }
            for (; k < live_end; ++k, ring <<= 1) {
                const Quad w = quiet_level(rings + (ring | (t & (ring - 1))), older, below);
                older_arrivals = older_arrivals + w;
                (Quad::load(played + lanes * k) + w).store(played + lanes * k);
                ending_quad(k, w, t);
            }
            for (; k <= active; ++k, ring <<= 1) quiet_level(rings + (ring | (t & (ring - 1))), older, below);
            const Quad arrivals = Quad::all(p2q) * older_arrivals;
            const double h = static_cast<double>(t);
            (Quad::load(unresolved_) + arrivals).store(unresolved_);
            (Quad::load(unresolved_highs_) + arrivals * Quad::of(h, h + 1.0, h + 2.0, h + 3.0)).store(unresolved_highs_);
            end_high(t + 3);
            if (t + 7 >= stop || !steady(t + 7, top_k)) return t + 3;
            t += 4;
        }
    }

#endif

    // The high t, or the next two or four highs where the sweep's way allows and `end` leaves
    // room; returns the last high stepped.
    std::int64_t step_from(std::int64_t t, std::int64_t end, bool below_cut, int top_k) {
#ifdef TESSELON_QUADS_AVX
        if (sweep_way == SweepWay::quads && (t & 3) == 0 && t + 3 < end) {
            // Up to the next poll (the callers poll at multiples of poll_every) or `end`.
            const std::int64_t stop = std::min((t | (poll_every - 1)) + 1, end & ~std::int64_t{3});
            if (!below_cut && v1_ == 0.0 && v2_ == 0.0) return step_quiet_quads(t, stop, top_k);
            return step_quads(t, stop, below_cut, top_k);
        }
#endif
        if (sweep_way != SweepWay::single && (t & 1) == 0 && t + 1 < end) {
            step_pair(t, below_cut, top_k);
            return t + 1;
        }
        step(t, below_cut, top_k);
        return t;
    }

    int top_k() const noexcept { return top_k_; }
    // From `cut` on, no high is visited.
    void quiet(std::int64_t cut) noexcept {
        quiet_ = cut;
        next_change_ = 0;  // the first run moves with it
    }
    int active() const noexcept { return active_; }

    double success() const noexcept { return chance(&Sums::success, &Sums::success_error, &Sums::block_success); }
    double failure() const noexcept { return chance(&Sums::failure, &Sums::failure_error, &Sums::block_failure); }
    double final_sum() const noexcept { return total(&Sums::final_sum); }
    double depth_weight() const noexcept { return total(&Sums::depth); }  // sum of ended mass * its high
    double spins() const noexcept {
        double sum = 0.0;
        for (std::size_t k = 2; k < uses_.size(); ++k) sum += q1p * played_sum(k);
        return sum + ends_visits_ + (1.0 + q) * lives_visits_;  // levels 1 and 2
    }
    double wagered() const noexcept {
        double sum = 0.0;
        for (std::size_t k = 2; k < uses_.size(); ++k)
            sum += q1p * played_sum(k) * uses_[k].stake;
        return sum + 2.0 * ends_visits_ + (2.0 + 4.0 * q) * lives_visits_;  // levels 1 and 2
    }

    // The mass that arrived past the cut, and that mass times its high.
    double unresolved() const noexcept { return lane_sum(unresolved_); }
    double unresolved_highs() const noexcept { return lane_sum(unresolved_highs_); }

private:
    // The levels' runs at high t. Each run changes at a high known in advance: until the
    // first of those, nothing is looked at.
    void advance(std::int64_t t, int top_k) {
        if (t < next_change_ && top_k == change_top_) return;
        while (live_ <= top_k && t >= uses_[static_cast<std::size_t>(live_)].live) ++live_;
        while (settled_ < live_ && t >= uses_[static_cast<std::size_t>(settled_)].upper_end) ++settled_;
        while (active_ < top_k && t >= uses_[static_cast<std::size_t>(active_ + 1)].start) {
            ++active_;
            rings_.slots.resize(static_cast<std::size_t>(pow2(active_)), 0.0);
        }
        // Past the cut no drawdown starts. W_k(t - 2**k) spans the visits of t - 2**k + 2 ..
        // t - 2, so the levels with 2**k <= t + 2 - cut are exactly zero from here on and the
        // ring slots they would read are never read again: the sweep starts above them.
        while (first_ <= active_ && pow2(first_) <= t + 2 - quiet_) ++first_;
        // The runs' ends, and the weight of v(t - 2) in the arrivals.
        quiet_end_ = std::min(std::max(settled_, first_), std::min(live_, active_ + 1));
        live_end_ = std::min(live_, active_ + 1);
        arrival_weight_ = live_weight_[static_cast<std::size_t>(std::min(live_, top_k + 1))];
        next_change_ = never;
        change_top_ = top_k;
        if (live_ <= top_k) next_change_ = std::min(next_change_, uses_[static_cast<std::size_t>(live_)].live);
        if (settled_ < live_) next_change_ = std::min(next_change_, uses_[static_cast<std::size_t>(settled_)].upper_end);
        if (active_ < top_k) next_change_ = std::min(next_change_, uses_[static_cast<std::size_t>(active_ + 1)].start);
        if (first_ <= active_) next_change_ = std::min(next_change_, pow2(first_) + quiet_ - 2);
    }

    // Whether `advance(t)` would leave the runs as they are.
    bool steady(std::int64_t t, int top_k) const noexcept { return t < next_change_ && top_k == change_top_; }

    // High t alone, its runs advanced.
    void single(std::int64_t t, bool below_cut) {
        // Locals, not members: the ring's stores would otherwise make the compiler reload them.
        const double v2 = v2_;
        double* const rings = rings_.slots.data();
        double older_arrivals = 0.0;
        double below = q * v2;  // W_2(t - 4) = q v(t - 2)
        use(2, below, t);
        if (first_ > 3) below = 0.0;  // W_first-1(t - 2**(first-1))
        // The levels fall into three runs: below `settled_` they count and nothing of theirs ends
        // any more, up to `live_` they count and may end, above that they only carry their ring.
        const int quiet_end = quiet_end_, live_end = live_end_;
        double older = 0.0;  // Y_k-1
        int k = first_;
        // W_k(t - 2**k) = Y_k + newest_[lanes k] v(t - 2), Y_k = p q W_k-1(t - 2**k) + q Y_k-1; the
        // slot of W_k-1(t - 2**k), computed 2**(k-1) highs ago, takes W_k-1(t - 2**(k-1)).
        const auto level = [&](int k) {
            double& slot = rings[pow2(k - 1) | (t & (pow2(k - 1) - 1))];
            older = pq * slot + q * older;
            const double w = older + newest_[lanes * static_cast<std::size_t>(k)] * v2;
            slot = below;
            below = w;
            return w;
        };
        for (; k < quiet_end; ++k) {
            const double w = level(k);
            older_arrivals += older;
            played_[lanes * static_cast<std::size_t>(k) + lane_of(t)] += w;
        }
        for (; k < live_end; ++k) {
            const double w = level(k);
            older_arrivals += older;
            use_ending(k, w, t);
        }
        for (; k <= active_; ++k) level(k);
        arrive(t, older_arrivals, below_cut);
    }

    // The arrivals at t, from the levels' sum, and (below the cut) the drawdown started there.
    void arrive(std::int64_t t, double older_arrivals, bool below_cut) {
        const double v2 = v2_;
        const double arrivals = (t == 0 ? 1.0 : 0.0) + p * v1_ + p2q * older_arrivals +
                                arrival_weight_ * v2;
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

    // After the high t, everything of it added.
    void end_high(std::int64_t t) noexcept {
        if ((t & (block - 1)) == block - 1) flush();
    }

    // Where W_k(t - 2**k) counts: from `live` on, an upper state of level k + 1 lived
    // (t - 2**(k+1) >= need[k+1]): its escapes arrive at t and it was played; busts at level
    // k + 2 from an upper parent have final t - 2**(k+2) and from a lower parent t - 3 * 2**k,
    // and count while those are below need[k+2] (the parents lived from `live` on as well).
    //
    // Level k is computed from `start` on, so that a sweep sized for its largest cut costs
    // no more early on than one sized for a small cut. W_k(y) needs W_k-1(y) from the ring,
    // written 2**(k-1) highs after y: level k started at start_k = need[k+1] + 2**k is
    // exact from start_k + 2**(k-1) on when level k - 1 is exact from then, and level k - 1
    // is exact from live_k-1 + 2**(k-1) <= live_k (need[] rises with the level). Values
    // of level k before then are wrong, but nothing reads them: level k counts from live_k
    // and level k + 1 starts later still.
    struct Use {
        std::int64_t live, upper_end, lower_end;
        double stake;  // of level k + 1
        std::int64_t start;
    };
    // Each level sums apart, so the sums of one high do not wait on one another. The plain
    // sums keep a lane for each high modulo `lanes`.
    struct Sums {
        double final_sum[lanes] = {}, depth[lanes] = {};
        double success = 0, failure = 0;
        double success_error = 0, failure_error = 0;  // Neumaier compensation
        // The terms of the current block of highs, summed plainly; each block's sum then goes
        // into the compensated one (see `flush`).
        double block_success[lanes] = {}, block_failure[lanes] = {};
    };

    void use(int k, double w, std::int64_t t) {
        const Use& u = uses_[static_cast<std::size_t>(k)];
        if (t < u.live) return;
        // The lower busts end before the upper ones: past upper_end the level only counts.
        if (t < u.upper_end) return use_ending(k, w, t);
        played_[lanes * static_cast<std::size_t>(k) + lane_of(t)] += w;
    }

    // `use` for a level of the ending run: it counts, and its upper busts still end (the ends
    // rise with the level, and `settled_` is the first level whose end lies past t).
    void use_ending(int k, double w, std::int64_t t) {
        const Use& u = uses_[static_cast<std::size_t>(k)];
        Sums& sums = sums_[static_cast<std::size_t>(k)];
        played_[lanes * static_cast<std::size_t>(k) + lane_of(t)] += w;
        end(sums, qq * w, t - pow2(k + 2), t);
        if (t < u.lower_end) end(sums, lower_bust * w, t - 3 * pow2(k), t);
    }

    // Levels 1 and 2 and the busts at levels 2 and 3, which the correlations do not cover.
    void start_drawdown(std::int64_t t, double v, bool second_lives) {
        Sums& sums = sums_[1];
        (second_lives ? lives_visits_ : ends_visits_) += v;
        if (!second_lives) return end(sums, q * v, t - 2, t);
        if (t - 6 < lattice_->need[3]) end(sums, qq * v, t - 6, t);
    }

    void end(Sums& sums, double mass, std::int64_t final_k, std::int64_t t) {
        const std::size_t lane = lane_of(t);
        (final_k >= lattice_->goal ? sums.block_success : sums.block_failure)[lane] += mass;
        sums.final_sum[lane] += mass * static_cast<double>(final_k);
        sums.depth[lane] += mass * static_cast<double>(t);
    }

    // `use_ending` for the highs t and t + 1 of a pair, `played_` already counted. Adding 0 to
    // a sum leaves it as it is, so a lane's masked terms change nothing.
    void ending_pair(int k, Pair w, std::int64_t t) {
        const Use& u = uses_[static_cast<std::size_t>(k)];
        Sums& sums = sums_[static_cast<std::size_t>(k)];
        const Pair highs = Pair::of(static_cast<double>(t), static_cast<double>(t + 1));
        end_pair(sums, Pair::both(qq) * w, highs - Pair::both(static_cast<double>(pow2(k + 2))), highs);
        if (t < u.lower_end)
            end_pair(sums, (Pair::both(lower_bust) * w).where_below(highs, static_cast<double>(u.lower_end)),
                     highs - Pair::both(static_cast<double>(3 * pow2(k))), highs);
    }

    void end_pair(Sums& sums, Pair mass, Pair final_k, Pair highs) {
        const double goal = static_cast<double>(lattice_->goal);  // exact, as are the finals
        const std::size_t lane = lane_of(static_cast<std::int64_t>(highs.first()));
        double *const success = sums.block_success + lane, *const failure = sums.block_failure + lane,
                      *const final_sum = sums.final_sum + lane, *const depth = sums.depth + lane;
        (Pair::load(success) + mass.where_at_least(final_k, goal)).store(success);
        (Pair::load(failure) + mass.where_below(final_k, goal)).store(failure);
        (Pair::load(final_sum) + mass * final_k).store(final_sum);
        (Pair::load(depth) + mass * highs).store(depth);
    }

#ifdef TESSELON_QUADS_AVX
    // Level k's values W_k for four highs: the ring slot takes those of level k - 1 (`below`),
    // which then become level k's.
    TESSELON_AVX static Quad quad_level(double* slot, const double* older, const double* newest, Quad visits, Quad& below) noexcept {
        const Quad w = Quad::load(older) + Quad::load(newest) * visits;
        below.store(slot);
        below = w;
        return w;
    }

    // A level's older part for four highs, Y_k = p q W_k-1 (from the ring slot) + q Y_k-1.
    TESSELON_AVX static Quad older_part(const double* slot, Quad older_below) noexcept {
        return Quad::all(pq) * Quad::load(slot) + Quad::all(q) * older_below;
    }

    // A level's values with every v 0: its older part.
    TESSELON_AVX static Quad quiet_level(double* slot, Quad& older, Quad& below) noexcept {
        older = older_part(slot, older);
        below.store(slot);
        below = older;
        return older;
    }

    // `ending_pair` for four highs.
    TESSELON_AVX void ending_quad(int k, Quad w, std::int64_t t) noexcept {
        const Use& u = uses_[static_cast<std::size_t>(k)];
        Sums& sums = sums_[static_cast<std::size_t>(k)];
        const double h = static_cast<double>(t);
        const Quad highs = Quad::of(h, h + 1.0, h + 2.0, h + 3.0);
        end_quad(sums, Quad::all(qq) * w, highs - Quad::all(static_cast<double>(pow2(k + 2))), highs, t - pow2(k + 2));
        if (t < u.lower_end)
            end_quad(sums, (Quad::all(lower_bust) * w).where_below(highs, static_cast<double>(u.lower_end)),
                     highs - Quad::all(static_cast<double>(3 * pow2(k))), highs, t - 3 * pow2(k));
    }

    // `lowest` is the first lane's final: the finals rise by one a lane, so most quads end all
    // four on one side of the goal.
    TESSELON_AVX void end_quad(Sums& sums, Quad mass, Quad final_k, Quad highs, std::int64_t lowest) noexcept {
        if (lowest >= lattice_->goal) {
            (Quad::load(sums.block_success) + mass).store(sums.block_success);
        } else if (lowest + 3 < lattice_->goal) {
            (Quad::load(sums.block_failure) + mass).store(sums.block_failure);
        } else {
            const double goal = static_cast<double>(lattice_->goal);
            (Quad::load(sums.block_success) + mass.where_at_least(final_k, goal)).store(sums.block_success);
            (Quad::load(sums.block_failure) + mass.where_below(final_k, goal)).store(sums.block_failure);
        }
        (Quad::load(sums.final_sum) + mass * final_k).store(sums.final_sum);
        (Quad::load(sums.depth) + mass * highs).store(sums.depth);
    }
#endif

    // Compensated (Neumaier) summation: the chances are sums of millions of small terms, and
    // their error must stay far below the tolerance.
    static void add(double& sum, double& error, double x) noexcept {
        const double t = sum + x;
        error += std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum;
        sum = t;
    }

    static_assert(lanes == 4);
    static double lane_sum(const double* lane) noexcept { return (lane[0] + lane[1]) + (lane[2] + lane[3]); }
    double played_sum(std::size_t k) const noexcept { return lane_sum(played_.data() + lanes * k); }

    double total(double (Sums::*field)[lanes]) const noexcept {
        double sum = 0.0, error = 0.0;
        for (const Sums& sums : sums_)
            for (double x : sums.*field) add(sum, error, x);
        return sum + error;
    }

    double chance(double Sums::*field, double Sums::*field_error, double (Sums::*block)[lanes]) const noexcept {
        double sum = 0.0, error = 0.0;
        for (const Sums& sums : sums_) add(sum, error, sums.*field);
        for (const Sums& sums : sums_) {
            add(sum, error, sums.*field_error);
            for (double x : sums.*block) add(sum, error, x);
        }
        return sum + error;
    }

    // Every `block` highs. A level's block takes at most two terms a high, all of them
    // non-negative, so its plain sum is within 2 * block roundoffs of theirs.
    void flush() noexcept {
        for (Sums& sums : sums_) {
            // Most levels end nothing in a block, and adding 0 changes neither sum nor error.
            for (std::size_t lane = 0; lane < lanes; ++lane) {
                if (sums.block_success[lane] != 0.0) add(sums.success, sums.success_error, sums.block_success[lane]);
                if (sums.block_failure[lane] != 0.0) add(sums.failure, sums.failure_error, sums.block_failure[lane]);
                sums.block_success[lane] = sums.block_failure[lane] = 0.0;
            }
        }
    }

    const Lattice* lattice_;
    int top_k_;
    Rings rings_;  // W_k of the last 2**k highs at [2**k, 2**(k+1))
    std::vector<Use> uses_;
    std::vector<Sums> sums_;                  // [1]: levels 1 and 2; [k]: level k + 1 and the busts of k + 2
    // Of level k, at lanes * k + lane_of(t): the sum of W_k(t - 2**k) over the
    // highs where it counts; q (1 + p) times it is the mass of the upper states of level k + 1
    // and the lower states below them.
    std::vector<double> played_;
    std::vector<double> newest_, live_weight_;  // newest_: level k's in each lane of k
    int live_ = 2;            // levels 2 .. live_ - 1 count at this high, ...
    int settled_ = 2;         // ... and below this one nothing of theirs ends any more
    int active_ = 2;          // levels 3 .. active_ are computed, ...
    int first_ = 3;           // ... from this one on
    std::int64_t quiet_ = never;
    std::int64_t next_change_ = 0;  // the runs stay as they are below this high ...
    int change_top_ = 0;            // ... for this top level
    int quiet_end_ = 3, live_end_ = 3;
    double arrival_weight_ = 0.0;
    // The visits whose drawdown plays level 1 only, and those that play level 2 as well.
    double ends_visits_ = 0.0, lives_visits_ = 0.0;
    double v1_ = 0, v2_ = 0;  // visits of the last two highs
    double unresolved_[lanes] = {}, unresolved_highs_[lanes] = {};  // by lane, as the sums
};


// Follows the mass of the highs below the cut to its end and reads the results off.
SessionOdds finish(const Lattice& lattice, Sweep& sweep, std::int64_t cut, const TailFailure& tail,
                   void (*poll)()) {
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
        // copy's memory serves them all).
        SessionOdds at;
        if (chance_now && expectations_done) {
            at = finish(lattice, sweep, cut, tail, poll);
        } else {
            copy = sweep;
            at = finish(lattice, copy, cut, tail, poll);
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
