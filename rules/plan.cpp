/*
 * Turns four Python settings into a table of stakes, credits and balance limits in whole cents.
 * The settings are first read as typed doubles, then each level's row is computed from the base
 * unit until a stake leaves the range. A closing row follows the last level, and the windows are
 * copied into flat arrays once the rows are final.
 */
#include "plan.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tesselon::rules {
namespace {

// The least c with D(c) >= x.
std::int64_t least_cents_reaching(double x) noexcept {
    // The product is itself rounded, so it is only a first guess: 0.07 * 100 comes out just above
    // 7 and gives 8, and the first loop steps back to 7.
    auto c = static_cast<std::int64_t>(std::ceil(x * 100.0));
    while (cents_value(c - 1) >= x) --c;
    while (cents_value(c) < x) ++c;
    return c;
}

}  // namespace

bool Amounts::operator==(const Amounts& other) const noexcept {
    const auto same = [](const Amount& a, const Amount& b) {
        return std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value) && a.is_int == b.is_int;
    };
    return same(base_unit, other.base_unit) && same(initial_balance, other.initial_balance) && same(goal, other.goal) &&
           same(max_loss, other.max_loss);
}

bool read_amounts(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss, Amounts& amounts,
                  double range) noexcept {
    // Reading stops at the first setting refused, so after false the later ones are unwritten.
    return read_amount(base_unit, amounts.base_unit, range) &&
           read_amount(initial_balance, amounts.initial_balance, range) && read_amount(goal, amounts.goal, range) &&
           read_amount(max_loss, amounts.max_loss, range);
}

bool make_plan(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss, Plan& plan,
               double range) {
    Amounts amounts;
    return read_amounts(base_unit, initial_balance, goal, max_loss, amounts, range) && make_plan(amounts, plan, range);
}

bool make_plan(const Amounts& amounts, Plan& plan, double range) noexcept {
    const Amount &base = amounts.base_unit, &initial_raw = amounts.initial_balance, &goal_raw = amounts.goal,
                 &loss_raw = amounts.max_loss;
    // Written as a negation so that a NaN is refused along with zero and negatives.
    if (!(base.value > 0)) return false;
    const auto range_cents = static_cast<std::int64_t>(range * 100);
    const Amount initial = rounded(initial_raw), loss = rounded(loss_raw), target = rounded(goal_raw);
    plan.rounded_initial = initial;
    plan.rounded_loss = loss;
    plan.rounded_goal = target;
    plan.initial = rounded_cents(initial_raw);
    plan.initial_int = initial.is_int;
    plan.stake_int = base.is_int;
    // (initial_balance - max_loss) and initial_balance + goal, in Python's arithmetic.
    const double floor = initial.value - loss.value;
    plan.goal_needed = least_cents_reaching(initial.value + target.value);

    plan.levels = 0;
    double doubling = 6.0;  // 2 ** (level - 1) * 6, an exact int
    for (int level = 1; level <= Plan::max_levels; ++level, doubling *= 2) {
        // Times the base unit in its own type.
        const double raw = doubling * base.value;
        // Stakes only grow with the level, so the first one out of range ends the table: a base
        // unit of 1 with the default range gives 31 levels.
        if (!(raw <= range)) break;
        const Amount stake = rounded({raw, base.is_int});
        Level& l = plan.level[level];
        l.stake = rounded_cents({raw, base.is_int});
        const std::int64_t share = round_cents(stake.value / 6.0);
        // The share is rounded before the multiplication by nine. With a base unit of 1, level 1
        // has stake 600, share 100 and credit 900, so its changes are -600 and 300.
        l.credit = 9 * share;
        l.change[0] = -l.stake;
        l.change[1] = l.credit - l.stake;
        l.needed = least_cents_reaching(floor + stake.value);
        // The balances from which this level's spin stays in the fast range whatever it lands.
        const std::int64_t low = std::max(l.needed, l.stake - range_cents), high = range_cents + l.stake - l.credit;
        // A loss must not go below -range_cents nor a win above range_cents. When no balance meets
        // both, low becomes INT64_MAX, which no balance reaches.
        l.low = low <= high ? low : INT64_MAX;
        l.width = low <= high ? static_cast<std::uint64_t>(high - low) : 0;
        plan.levels = level;
    }
    // Rows past this one are not written, so nothing may read them.
    plan.level[plan.levels + 1] = {0, 0, INT64_MIN, {0, 0}, INT64_MAX, 0};
    for (int level = 1; level <= plan.levels + 1; ++level) {
        const Level& l = plan.level[level];
        plan.window_low[level] = l.low;
        plan.window_width[level] = l.width;
    }
    plan.doubling = true;
    for (int level = 2; level <= plan.levels; ++level)
        for (const int outcome : {0, 1}) {
            // Shifted as unsigned so that the negative change of a loss wraps correctly. A base
            // unit of 0.001 fails the test: levels 1 and 2 both stake 1 cent.
            const auto doubled = static_cast<std::uint64_t>(plan.level[1].change[outcome]) << (level - 1);
            plan.doubling = plan.doubling && plan.level[level].change[outcome] == static_cast<std::int64_t>(doubled);
        }
    // A first stake below a cent is left to the generic path, which refuses or plays it.
    return plan.levels >= 1 && plan.level[1].stake >= 1;
}

// The level is not checked here; it must be one of 1 to levels.
Ref Plan::stake_object(long at, Where where) const { return amount_object(level[at].stake, stake_int, where); }

}  // namespace tesselon::rules
