#include "fast_session.hpp"

#include <algorithm>
#include <bit>

namespace tesselon::fast {
namespace {

bool amount_of(PyObject* object, Amount& out, double range) noexcept {
    if (PyLong_CheckExact(object)) {
        auto* const number = reinterpret_cast<PyLongObject*>(object);
        long long v;
        // An int of one digit, as amounts mostly are, is read in place.
        if (PyUnstable_Long_IsCompact(number)) {
            v = PyUnstable_Long_CompactValue(number);
        } else {
            int overflow = 0;
            v = PyLong_AsLongLongAndOverflow(object, &overflow);
            if (overflow || (v == -1 && PyErr_Occurred())) {
                PyErr_Clear();
                return false;
            }
        }
        out = {static_cast<double>(v), true};
        return out.value <= range && out.value >= -range;
    }
    if (PyFloat_CheckExact(object)) {
        out = {PyFloat_AS_DOUBLE(object), false};
        return std::isfinite(out.value) && out.value <= range && out.value >= -range;
    }
    return false;
}

// round(a, 2) as cents; Python leaves an int as it is.
std::int64_t cents_of_rounded(const Amount& a) noexcept {
    return a.is_int ? static_cast<std::int64_t>(a.value) * 100 : round_cents(a.value);
}

// round(a, 2) as Python holds it.
Amount rounded(const Amount& a) noexcept {
    if (a.is_int) return a;
    const std::int64_t c = round_cents(a.value);
    return {c == 0 ? std::copysign(0.0, a.value) : cents_value(c), false};
}

// The least c with D(c) >= x.
std::int64_t least_cents_reaching(double x) noexcept {
    auto c = static_cast<std::int64_t>(std::ceil(x * 100.0));
    while (cents_value(c - 1) >= x) --c;
    while (cents_value(c) < x) ++c;
    return c;
}

}  // namespace

std::int64_t round_cents(double x) noexcept {
    if (x == 0) return 0;
    // |x| = mantissa * 2**-shift exactly, read from the bits; shift >= 1 below 2**52.
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased != 0) mantissa |= std::uint64_t{1} << 52;
    const int shift = biased != 0 ? 1075 - biased : 1074;
    const std::uint64_t scaled = mantissa * 100;  // below 2**60
    std::uint64_t cents = 0;
    if (shift < 62) {
        cents = scaled >> shift;
        const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (rest > half || (rest == half && (cents & 1))) ++cents;
    }
    const auto signed_cents = static_cast<std::int64_t>(cents);
    return x < 0 ? -signed_cents : signed_cents;
}

bool Amounts::operator==(const Amounts& other) const noexcept {
    const auto same = [](const Amount& a, const Amount& b) {
        return std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value) && a.is_int == b.is_int;
    };
    return same(base_unit, other.base_unit) && same(initial_balance, other.initial_balance) &&
           same(goal, other.goal) && same(max_loss, other.max_loss);
}

bool read_amounts(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                  Amounts& amounts, double range) noexcept {
    return amount_of(base_unit, amounts.base_unit, range) &&
           amount_of(initial_balance, amounts.initial_balance, range) && amount_of(goal, amounts.goal, range) &&
           amount_of(max_loss, amounts.max_loss, range);
}

bool make_plan(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss, Plan& plan,
               double range) {
    Amounts amounts;
    return read_amounts(base_unit, initial_balance, goal, max_loss, amounts, range) &&
           make_plan(amounts, plan, range);
}

bool make_plan(const Amounts& amounts, Plan& plan, double range) noexcept {
    const Amount &base = amounts.base_unit, &initial_raw = amounts.initial_balance, &goal_raw = amounts.goal,
                 &loss_raw = amounts.max_loss;
    if (!(base.value > 0)) return false;
    const auto range_cents = static_cast<std::int64_t>(range * 100);
    const Amount initial = rounded(initial_raw), loss = rounded(loss_raw), target = rounded(goal_raw);
    plan.rounded_initial = initial;
    plan.rounded_loss = loss;
    plan.rounded_goal = target;
    plan.initial = cents_of_rounded(initial_raw);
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
        if (!(raw <= range)) break;
        const Amount stake = rounded({raw, base.is_int});
        Level& l = plan.level[level];
        l.stake = cents_of_rounded({raw, base.is_int});
        const std::int64_t share = round_cents(stake.value / 6.0);
        l.credit = 9 * share;
        l.change[0] = -l.stake;
        l.change[1] = l.credit - l.stake;
        l.needed = least_cents_reaching(floor + stake.value);
        // The balances from which this level's spin stays in the fast range whatever it lands.
        const std::int64_t low = std::max(l.needed, l.stake - range_cents), high = range_cents + l.stake - l.credit;
        l.low = low <= high ? low : INT64_MAX;
        l.width = low <= high ? static_cast<std::uint64_t>(high - low) : 0;
        plan.levels = level;
    }
    plan.level[plan.levels + 1] = {0, 0, INT64_MIN, {0, 0}, INT64_MAX, 0};
    for (int level = 1; level <= plan.levels + 1; ++level) {
        const Level& l = plan.level[level];
        plan.window_low[level] = l.low;
        plan.window_width[level] = l.width;
    }
    plan.doubling = true;
    for (int level = 2; level <= plan.levels; ++level)
        for (const int outcome : {0, 1}) {
            const auto doubled = static_cast<std::uint64_t>(plan.level[1].change[outcome]) << (level - 1);
            plan.doubling = plan.doubling && plan.level[level].change[outcome] == static_cast<std::int64_t>(doubled);
        }
    // A first stake below a cent is left to the generic path, which refuses or plays it.
    return plan.levels >= 1 && plan.level[1].stake >= 1;
}

static Ref amount_object(std::int64_t cents, bool is_int, Where where) {
    return is_int ? integer(cents / 100, where) : floating(cents_value(cents), where);
}

Ref Amount::object(Where where) const {
    return is_int ? integer(static_cast<long long>(value), where) : floating(value, where);
}

Ref Plan::stake_object(long at, Where where) const { return amount_object(level[at].stake, stake_int, where); }

Ref State::balance_object(Where where) const { return amount_object(balance, balance_int, where); }
Ref State::last_balance_object(Where where) const { return amount_object(last_balance, last_int, where); }

}  // namespace tesselon::fast
