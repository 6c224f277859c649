// even_money: bold play and flat betting on an even-money bet, for the same goal and floor.
#include "even_money.hpp"

#include "arguments.hpp"
#include "compensated.hpp"
#include "entry_points.hpp"
#include "pacer.hpp"
#include "poll.hpp"
#include "results.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace tesselon::odds {
namespace {

constexpr double win = 18.0 / 37.0, lose = 19.0 / 37.0;

// Bold play follows its balances until what is still unresolved changes the chance by at most
// this and the expectations by at most a relative 1e-10: inside the relative 1e-9 the docstring gives.
constexpr double open_mass = 1e-11, open_share = 1e-10;

// A flat walk's chance, computed from exp and expm1 of multiples of log(19/18), is off by a
// few ulps: the factor exp(-(n - i) a) is as exact as its exponent, off by some 3 ulps of
// (n - i) a, which scales a chance no larger than exp(-(n - i) a); the expm1 ratios lose no
// more than a few ulps each whatever their arguments. 16 ulps of 1 cover it all.
constexpr double epsilon = std::numeric_limits<double>::epsilon();
constexpr double walk_error = 16 * epsilon;

// The largest whole cent at most `x`: the largest stake a table limit of `x` lets through.
std::int64_t cents_within(double x) noexcept {
    auto c = static_cast<std::int64_t>(std::floor(x * 100.0));
    while (rules::cents_value(c + 1) <= x) ++c;
    while (rules::cents_value(c) > x) --c;
    return c;
}

}  // namespace

Walk even_money_walk(std::int64_t i, std::int64_t n) noexcept {
    // r = lose / win; up = (r**i - 1) / (r**n - 1), written so that no power overflows.
    const double a = std::log1p(1.0 / 18.0);
    const double di = static_cast<double>(i), dn = static_cast<double>(n);
    const double up = std::exp(-static_cast<double>(n - i) * a) * (std::expm1(-di * a) / std::expm1(-dn * a));
    // Wald: the walk drifts down by 1/37 a spin, so its expected end i - spins / 37 is n * up.
    return {up, 37.0 * (di - dn * up)};
}

EvenMoneyOdds flat_odds(const EvenMoneyTable& table) noexcept {
    EvenMoneyOdds odds{0, 0, 0, 0};
    if (table.initial >= table.target) {
        odds.success = 1;
        return odds;
    }
    const std::int64_t stake = table.stake;
    if (stake > table.limit || table.initial - stake < table.floor) return odds;
    // From the start, `down` losses leave a balance whose next stake does not fit, and `up`
    // wins reach the target.
    const std::int64_t down = (table.initial - table.floor) / stake, up = ceil_div(table.target - table.initial, stake);
    const Walk walk = even_money_walk(down, down + up);
    odds.success = walk.up;
    odds.error_bound = walk_error;
    odds.expected_spins = walk.spins;
    odds.expected_wagered = walk.spins * static_cast<double>(stake);
    return odds;
}

EvenMoneyOdds bold_odds(const EvenMoneyTable& table, void (*poll)()) {
    EvenMoneyOdds odds{0, 0, 0, 0};
    const std::int64_t target = table.target, floor = table.floor, limit = table.limit;
    if (table.initial >= target) {
        odds.success = 1;
        return odds;
    }
    if (table.initial <= floor) return odds;
    const std::int64_t span = target - floor;
    if (span > 2 * limit && 4 * limit > max_bold_balances) {
        char asked[32], largest[32], solvable[32];
        std::snprintf(asked, sizeof asked, "%.2f", rules::cents_value(limit));
        std::snprintf(largest, sizeof largest, "%.2f", rules::cents_value(max_bold_balances / 4));
        std::snprintf(solvable, sizeof solvable, "%.2f", rules::cents_value((span + 1) / 2));
        raise_format(PyExc_ValueError, Where::current(),
                     "bold play with a table limit (max_stake) of %s, less than half of goal plus stop-loss, "
                     "passes through too many balances to follow: a table limit of at most %s, or of at least "
                     "%s, would be solvable",
                     asked, largest, solvable);
    }
    // From any balance: a run at the limit takes at most 37 spins per balance it spans (the
    // walk's i - n * up <= n), and each stake below the limit ends the session at 18 or 19 in 37,
    // so at most `passage` + 1 / win * (1 + lose * passage) spins are still to come.
    const double passage = span >= 2 * limit ? 37.0 * (static_cast<double>(span / limit) + 2) : 0.0;
    const double spins_left = passage + (1 + lose * passage) / win,
                 wager_left = spins_left * static_cast<double>(limit);

    struct Balance {
        std::int64_t cents;
        double mass;
    };
    std::vector<Balance> now{{table.initial, 1.0}}, next;
    double open = 1.0;
    // The chance is summed with Neumaier's compensation: its rounding stays within a few ulps
    // however many balances end the session.
    double compensation = 0;
    const auto land = [&](std::int64_t cents, double mass) {
        if (cents >= target)
            add_compensated(odds.success, compensation, mass);
        else if (cents > floor)
            next.push_back({cents, mass});
    };
    Pacer pacer(poll);
    int rounds = 0;
    while (!now.empty()) {
        ++rounds;
        next.clear();
        for (const Balance& at : now) {
            const std::int64_t b = at.cents;
            const std::int64_t stake = std::min({target - b, b - floor, limit});
            if (stake == limit) {
                // Stakes stay at the limit until a balance within a limit of the floor or the
                // target: one walk of the limit's steps.
                const std::int64_t below = (b - floor - limit) / limit + 1, above = (target - limit - b) / limit + 1;
                const Walk walk = even_money_walk(below, below + above);
                odds.expected_spins += at.mass * walk.spins;
                odds.expected_wagered += at.mass * walk.spins * static_cast<double>(limit);
                land(b - below * limit, at.mass * (1 - walk.up));
                land(b + above * limit, at.mass * walk.up);
            } else {
                odds.expected_spins += at.mass;
                odds.expected_wagered += at.mass * static_cast<double>(stake);
                land(b + stake, at.mass * win);
                land(b - stake, at.mass * lose);
            }
        }
        pacer.done(static_cast<std::int64_t>(now.size()));
        std::sort(next.begin(), next.end(), [](const Balance& x, const Balance& y) { return x.cents < y.cents; });
        std::size_t kept = 0;
        open = 0;
        for (const Balance& at : next) {
            open += at.mass;
            if (kept > 0 && next[kept - 1].cents == at.cents)
                next[kept - 1].mass += at.mass;
            else
                next[kept++] = at;
        }
        next.resize(kept);
        if (open <= open_mass && open * spins_left <= open_share * odds.expected_spins &&
            open * wager_left <= open_share * odds.expected_wagered)
            break;
        std::swap(now, next);
    }
    odds.success += compensation;
    // What is still open may end either way. Each round a mass takes a product and a sum, an
    // ulp each; the walks' chances are off by walk_error of the mass they split (both parts).
    odds.error_bound = open + 2 * walk_error + (3.0 * rounds + 4) * epsilon;
    return odds;
}

Ref even_money(PyObject*, PyObject* const* args) {
    // The same checks, and the same errors, as every other function's settings.
    lattice_of(args[0], args[1], args[2], args[3]);
    PyObject* max_stake = args[4];
    check_amount(max_stake, "max_stake");
    const double limit = amount_value(max_stake);
    if (!(limit > 0)) raise_format(PyExc_ValueError, Where::current(), "max_stake must be positive, not %R", max_stake);
    if (limit < 0.01)
        raise_format(PyExc_ValueError, Where::current(), "max_stake must be at least a cent (0.01), not %R", max_stake);
    rules::Plan plan;
    rules::make_plan(args[0], args[1], args[2], args[3], plan, plan_range);  // it passed in lattice_of
    // The simulator's reading: each amount rounded to cents, the goal above and the stop-loss
    // below the rounded initial balance.
    const EvenMoneyTable table{plan.initial, plan.initial + rules::rounded_cents(plan.rounded_goal),
                               plan.initial - rules::rounded_cents(plan.rounded_loss), plan.level[1].stake,
                               cents_within(limit)};
    const auto odds_dict = [&](const EvenMoneyOdds& odds) {
        Ref dict = check(PyDict_New());
        set(dict, "success", std::clamp(odds.success, 0.0, 1.0));
        set(dict, "error_bound", odds.error_bound);
        set(dict, "expected_loss", odds.expected_wagered / 37.0 / 100.0);
        set(dict, "expected_spins", odds.expected_spins);
        return dict;
    };
    Ref dict = check(PyDict_New());
    set(dict, "bold_play", odds_dict(bold_odds(table, poll)));
    set(dict, "flat", odds_dict(flat_odds(table)));
    return dict;
}

}  // namespace tesselon::odds
