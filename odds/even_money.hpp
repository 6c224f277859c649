// The same goal before the same floor on an even-money bet (18 of 37 win, paid 1 to 1), by
// bold play and by flat betting: what the strategy's bankroll could do otherwise.
//
// Balances are whole cents. A session starts at `initial`, succeeds on reaching `target` and
// ends when its next stake would take the balance below `floor` (or past the table limit).
// Bold play stakes min(target - b, b - floor, limit): exactly what reaches the target, or all
// that lies above the floor when that is less, never more than the limit. Flat betting stakes
// `stake` on every spin.
#pragma once
#include "api.hpp"

#include <cstdint>

namespace tesselon::odds {

struct EvenMoneyTable {
    std::int64_t initial, target, floor;
    std::int64_t stake;  // the flat stake
    std::int64_t limit;  // the table's largest stake on an even-money bet, at least a cent
};

struct EvenMoneyOdds {
    double success;           // the chance of reaching the target
    double error_bound;       // a proven bound on |success - the true chance|
    double expected_spins;    // spins until the session ends
    double expected_wagered;  // cents; the expected loss is a 37th of it (each spin gives back 36/37 of its stake)
};

// The chance that a walk of steps +1 (18/37) and -1 (19/37) from i reaches n before 0, and its
// expected length, for 0 < i < n (both below 2**53).
struct Walk {
    double up, spins;
};
Walk even_money_walk(std::int64_t i, std::int64_t n) noexcept;

// Closed form: one walk of the stake's steps.
EvenMoneyOdds flat_odds(const EvenMoneyTable& table) noexcept;

// Forward over the balances bold play reaches, each run of stakes at the limit taken as one
// walk; refuses with ValueError a limit whose rounds could hold more than max_bold_balances.
EvenMoneyOdds bold_odds(const EvenMoneyTable& table, void (*poll)());

// A round holds no more than four balances per cent of the limit: every balance it holds lies
// within two limits of the floor or of the target. A limit of at least half the span never
// binds (the stake is at most that), and then a round holds one balance.
inline constexpr std::int64_t max_bold_balances = std::int64_t{1} << 22;

}  // namespace tesselon::odds
