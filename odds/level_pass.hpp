// The level recurrence of the sweep over highs, for a group of highs side by side.
//
// Written in terms of where mass lands (see chain.hpp):
// - an escape from level L lands at H' = H + 2**(L-1) - e and its upper state had balance
//   H' - 2**L: it lived iff H' - 2**L >= need[L], a test on H' alone;
// - a bust at level L has final balance x = H - e and lived at level L - 1 at x + 2**(L-1)
//   (upper parent) or x + 2**(L-2) (lower parent): tests on x alone.
// So every sum over sources H is a dyadic correlation of the visits v with S_k:
//   W_k(y) = sum over e of S_k(e) v(y + e) = p q W_k-1(y) + q W_k-1(y + 2**(k-1)),
// one value per (k, y), and a sweep over highs costs O(levels) a high.
//
// At high t the sweep computes W_k(t - 2**k) for k = 2 .. top. W_k-1(t - 2**k) was computed
// 2**(k-1) highs before: level k's ring holds the last 2**(k-1) values of level k - 1, at
// [2**(k-1), 2**k). v(t) depends on v(t - 2) through every level, so W_k splits into the part
// of older highs and the newest visit's:
//   W_k(t - 2**k) = Y_k + S_k(2**k - 2) v(t - 2),   Y_k = p q W_k-1(t - 2**k) + q Y_k-1,
// with W_2(t - 4) = q v(t - 2), Y_2 = 0 and S_k(2**k - 2) = q**(k-1). The older parts need no
// visit, so the chain from one high's visits to the next is a few operations, not a few per
// level.
//
// A group of highs t .. t + width - 1 (t a multiple of the width) reads ring slots written
// at least four highs before (level k >= 3 keeps 2**(k-1) >= 4 slots), so its older parts
// come first; the sweep then turns them into its arrivals and visits one high after the
// other, and the values follow, in one pass with the older parts of the next group: at level
// 3 a group of four reads the slots the one before has just written, above (and in narrower
// groups) slots written earlier still.
#pragma once
#include "chain.hpp"
#include "lanes.hpp"

namespace tesselon::odds {

// The levels a pass computes, from `first` to `top`: those below `counted_end` count (they
// make arrivals and are played), and of those the ones from `settled_end` on may still end
// mass; the rest only carry their ring.
struct LevelRuns {
    int first, settled_end, counted_end, top;
};

// The passes over the levels for groups of highs. The values go to a `Counts`, which takes
// what counts: level_two(W_2), settled(k, W_k) and ending(k, W_k), each for the whole group.
template <class Lane>
class LevelPass {
public:
    static constexpr auto width = static_cast<std::int64_t>(Lane::width);

    // `rings` as above, `newest[widest * k]` S_k(2**k - 2) (the same in each of its lanes).
    LevelPass(const LevelRuns& runs, double* rings, const double* newest) noexcept
        : runs_(runs), rings_(rings), newest_(newest) {}

    // The older parts of the group at t into `olders` (width doubles a level), and their sum
    // over the levels that count.
    Lane older_parts(std::int64_t t, double* olders) const {
        return pass<Schedule::next_olders>(t - width, nullptr, Lane{}, olders, NoCounts{});
    }

    // The values of the group at t, from its older parts and visits v(t - 2) .. v(t + width - 3),
    // handed to `counts`; and, when `next`, the older parts of the group at t + width, as
    // older_parts gives them.
    template <bool next, class Counts>
    Lane values(std::int64_t t, const double* olders, const Lane& visits, double* next_olders, Counts counts) const {
        constexpr Schedule schedule = next ? Schedule::values_and_next_olders : Schedule::values;
        return pass<schedule>(t, olders, visits, next_olders, counts);
    }

    // The values of the group at t where every visit they span is 0 (past the cut, once the
    // last visits are two highs behind): a level's value is its older part, W_2 is 0, and no
    // high waits on another, so each group is one pass. Returns the sum over the levels that
    // count.
    template <class Counts>
    Lane quiet_values(std::int64_t t, Counts counts) const {
        return pass<Schedule::quiet>(t, nullptr, Lane{}, nullptr, counts);
    }

private:
    enum class Schedule { next_olders, values, values_and_next_olders, quiet };
    struct NoCounts {};

    // Y_k = p q W_k-1 (from level k's slot) + q Y_k-1.
    static Lane older_part(const double* slot, const Lane& older_below) {
        return Lane::all(pq) * Lane::load(slot) + Lane::all(q) * older_below;
    }

    // The pass works on locals (the counts too): the ring's stores, which may alias anything,
    // would otherwise make the compiler reload what it reads through pointers after each one.
    template <Schedule schedule, class Counts>
    Lane pass(std::int64_t t, const double* olders, const Lane& visits, double* next_olders, Counts counts) const {
        constexpr bool values = schedule != Schedule::next_olders;
        constexpr bool next = schedule == Schedule::next_olders || schedule == Schedule::values_and_next_olders;
        constexpr bool quiet = schedule == Schedule::quiet;
        const LevelRuns runs = runs_;
        double* const rings = rings_;
        const double* const newest = newest_;
        Lane below = Lane::all(0.0);  // W_k-1 of the group
        if constexpr (values && !quiet) {
            const Lane two = Lane::all(q) * visits;
            counts.level_two(two);
            if (runs.first == 3) below = two;  // else the levels below `first` are 0
        }
        Lane older = Lane::all(0.0), sum = Lane::all(0.0);  // Y_k-1 (of this group or the next), and the sum of Y
        std::int64_t ring = pow2(runs.first - 1);
        const auto level = [&](int k, bool counted) {
            Lane w = Lane::all(0.0);
            double* const slot = rings + (ring | (t & (ring - 1)));
            if constexpr (quiet) {
                older = older_part(slot, older);
                w = older;
                if (counted) sum = sum + older;
            } else if constexpr (values) {
                w = Lane::load(olders + width * k) + Lane::load(newest + widest * static_cast<std::size_t>(k)) * visits;
            }
            if constexpr (values) {
                below.store(slot);
                below = w;
            }
            if constexpr (next) {
                older = older_part(rings + (ring | ((t + width) & (ring - 1))), older);
                older.store(next_olders + width * k);
                if (counted) sum = sum + older;
            }
            ring <<= 1;
            return w;
        };
        int k = runs.first;
#ifdef __GNUC__
#pragma GCC unroll 2
#endif
        for (; k < runs.settled_end; ++k) {
            const Lane w = level(k, true);
            if constexpr (values) counts.settled(k, w);
        }
        for (; k < runs.counted_end; ++k) {
            const Lane w = level(k, true);
            if constexpr (values) counts.ending(k, w);
        }
        for (; k <= runs.top; ++k) level(k, false);
        return sum;
    }

    const LevelRuns runs_;
    double* const rings_;
    const double* const newest_;
};

}  // namespace tesselon::odds
