// The spin loop of the native sessions: sessions of one plan played on whole cents (see
// rules/plan.hpp), one after another, from a generator's mirror. A session whose next spin
// could leave the fast range hands over to the generic path at the start of that spin, its
// state rebuilt as the objects Python would hold: the same values and types. (Not the sign of
// a zero balance: Python's -0.0 and 0.0 compare and add alike, so no answer depends on it.)
#pragma once
#include "api.hpp"
#include "plan.hpp"
#include "spin_stream.hpp"

#include <cstdint>

namespace tesselon::fast {

// A session's state between spins, as Python would hold it.
struct State {
    std::int64_t balance, last_balance;
    long level;
    bool balance_int, last_int;

    static State start(const rules::Plan& plan) noexcept {
        return {plan.initial, plan.initial, 1, plan.initial_int, plan.initial_int};
    }
    Ref balance_object(Where where = Where::current()) const;
    Ref last_balance_object(Where where = Where::current()) const;
};

// How many sessions a run has finished, and how many of those reached the goal.
struct Tally {
    long done = 0, successes = 0;
};

// A spin's change, with doubling, applied to the distance to the high-water mark and to the
// level's shift (see play_with): at a high the distance, the shift and `all_below` are cleared;
// below the mark a loss (`if_lost` all ones) moves the shift up one.
inline void follow_mark(std::int64_t change, std::int64_t if_lost, std::int64_t& to_mark, std::uint64_t& shift,
                        std::int64_t& all_below) noexcept {
#if defined(__GNUC__) && defined(__x86_64__) && !defined(TESSELON_PORTABLE_SPINS)
    // The sum's sign flag chooses, by three conditional moves: compilers make a branch of the
    // portable form's choice. The shift is one operation after the sum, where the portable form
    // below takes three.
    asm("sub %[lost], %[shift]\n\t"
        "add %[change], %[to_mark]\n\t"
        "cmovns %[zero], %[to_mark]\n\t"
        "cmovns %[zero], %[shift]\n\t"
        "cmovns %[zero], %[all_below]"
        : [to_mark] "+r"(to_mark), [shift] "+r"(shift), [all_below] "+r"(all_below)
        : [change] "r"(change), [lost] "r"(if_lost), [zero] "r"(std::int64_t{0})
        : "cc");
#else
    to_mark += change;
    const std::int64_t below = to_mark >> 63;  // the sign, spread: all ones below the mark, else 0
    to_mark &= below;
    shift = (shift - static_cast<std::uint64_t>(if_lost)) & static_cast<std::uint64_t>(below);
    all_below &= below;
#endif
}

// finished: all sessions are done. handover: the session in `state` leaves the fast range at
// its next spin. changed: Python code ran (a signal handler, or another thread while the lock
// was released) and the source no longer holds; `state` is at the start of a spin.
enum class Status { finished, handover, changed };

// Plays `sessions` sessions one after another, the first from `state` (it may be under way),
// each next one from the start, until all are finished or one of them stops (see Status).
// Finished sessions are counted in `tally`. `Source` provides the SpinStream the spins are
// drawn from, stream(), and a poll(), called about every 2**20 spins when it is safe to run
// Python code and to let other threads run, which may raise and answers whether the spins may go
// on from the source. Sessions follow one another inside the loop, as an estimate's are short.
// `doubling` is the plan's own: play() below picks the loop.
//
// How a spin is played. Its outcome, which no predictor can guess, takes no branch: it selects
// with masks and conditional moves. The lowest bit left of the chunk's accepted draws is the
// draw, and its bit among the losses, spread (lost_mask), the mask of a loss, all ones or 0; one
// more is the index of the change, lost or won. The balance never exceeds the high-water mark
// (a high sets the mark to the balance; a loss and any other win only lower it), so its distance
// to the mark, negative below it (balances lie far within int64), turns non-negative only at a
// high: its sign, spread, is the mask that keeps the level below the mark and clears it, and the
// distance, at a high. Chained from one spin to the next are only the change, its sum with the
// distance, that sign and the next level; the balance itself is off the chain. With doubling
// the change is level 1's shifted by level - 1, kept in a register, where a read of the level's
// row would add the load's latency to that chain; level 1's two changes are read from the plan
// by the index, so they take no registers in the loop.
template <bool doubling, class Source>
Status play_with(const rules::Plan& plan, State& state, Source& source, long sessions, Tally& tally) {
    constexpr long poll_every = 1L << 15;  // chunks of draws: of 64 outputs, 37 spins on average
    const rules::Level* const first = &plan.level[1];
    SpinStream& draws = source.stream();
    // Local copies stay in registers: a store through a reference could alias the source's
    // own state, which would then be reloaded at every spin.
    State s = state;
    long done = tally.done, successes = tally.successes;
    for (;;) {
        long chunks_left = poll_every;
        // The draws left in the chunk, and the losses among all of its draws.
        std::uint64_t bits = draws.take(), lost = draws.lost();
        // Whether Python holds the balances as ints follows from what was drawn since the loop
        // (or the session) began: `since` is what was left to draw of the current chunk then, or
        // when the chunk came; `spun` and `any_won` tell of the chunks before.
        std::uint64_t since = bits;
        bool spun = false, any_won = false;
        // The balance less the high-water mark: 0 at the mark, negative below it. The mark itself
        // is the balance less this when the loop stops.
        std::int64_t to_mark = s.balance - s.last_balance;
        // The current level is kept as its row of the table: the next row is the first, the
        // one above or this one, one step of address arithmetic away. With doubling it is kept
        // as level - 1 instead, the shift that makes its change from level 1's; its window is
        // read by that index, and the row is looked at only off the common path.
        const rules::Level* row = &plan.level[s.level];
        std::uint64_t shift = static_cast<std::uint64_t>(s.level - 1);
        // All ones until a spin (since the loop or the session began) sets or meets the mark.
        std::int64_t all_below = -1;
        // One test guards the common path: the continuation test, the range (a level past the
        // table has a window no balance is in) and, beside it, a draw at hand.
        const auto in_window = [&] {
            const std::int64_t low = doubling ? plan.window_low[shift + 1] : row->low;
            const std::uint64_t width = doubling ? plan.window_width[shift + 1] : row->width;
            return static_cast<std::uint64_t>(s.balance) - static_cast<std::uint64_t>(low) <= width;
        };
        for (;;) {
            const bool playable = in_window();
            if (!playable || bits == 0) [[unlikely]] {
                if (playable) {
                    // Past the count, the check waits for a chunk that was drawn from.
                    if (--chunks_left <= 0 && draws.any()) break;
                    // All of the chunk's draws since `since` are taken.
                    spun = spun || since != 0;
                    any_won = any_won || (since & ~lost) != 0;
                    bits = since = draws.next();
                    lost = draws.lost();
                    continue;
                }
                if constexpr (doubling) row = first + shift;
                // A balance that passes the test left the range; so does every balance at a
                // level past the table. The generic path plays the next spin.
                if (s.balance >= row->needed) break;
                // The session is over: count it and start the next one in its place.
                successes += s.balance >= plan.goal_needed;
                if (++done == sessions) break;
                s = State::start(plan);
                to_mark = 0;
                row = first;
                shift = 0;
                all_below = -1;
                since = bits;
                spun = any_won = false;
                continue;
            }
            // The spins follow one another with the test at the end of each: one branch back.
            do {
                const std::int64_t if_lost = lost_mask(bits, lost);
                // Clearing the lowest bit keeps the draws' own chain to two operations.
                bits &= bits - 1;
                const std::int64_t change =
                    doubling ? static_cast<std::int64_t>(static_cast<std::uint64_t>(plan.level[1].change[if_lost + 1])
                                                         << shift)
                             : row->change[if_lost + 1];
                s.balance += change;
                if constexpr (doubling) {
                    follow_mark(change, if_lost, to_mark, shift, all_below);
                } else {
                    to_mark += change;
                    const std::int64_t below = to_mark >> 63;
                    to_mark &= below;
                    const rules::Level* const stay = if_lost ? row + 1 : row;
                    row = below ? stay : first;
                    all_below &= below;
                }
            } while (in_window() && bits != 0);
        }
        spun = spun || since != bits;
        any_won = any_won || (since & ~bits & ~lost) != 0;
        s.last_balance = s.balance - to_mark;
        if constexpr (doubling) row = first + shift;
        draws.keep(bits);
        s.level = row - plan.level;
        // An int balance stays an int until a win, or a float stake, makes it a float.
        s.balance_int = s.balance_int && !any_won && (plan.stake_int || !spun);
        s.last_int = s.last_int && all_below == -1;
        state = s;
        tally = {done, successes};
        if (done == sessions) return Status::finished;
        if (!in_window()) return Status::handover;
        if (!source.poll()) return Status::changed;
    }
}

template <class Source>
Status play(const rules::Plan& plan, State& state, Source& source, long sessions, Tally& tally) {
    return plan.doubling ? play_with<true>(plan, state, source, sessions, tally)
                         : play_with<false>(plan, state, source, sessions, tally);
}

}  // namespace tesselon::fast
