// live_profile: a live session's profile as the player reads it, and the settings it refuses.
#include "arguments.hpp"
#include "corner_levels.hpp"
#include "entry_points.hpp"
#include "live_profile.hpp"
#include "live_sweep.hpp"
#include "poll.hpp"
#include "results.hpp"

#include <cmath>
#include <cstdio>
#include <string>

namespace tesselon::odds {
namespace {

constexpr long long max_wait = 100;
// Past these the count series would take too long (docs/benchmarks.md gives what the finest
// chip answered costs) or more than half a gigabyte.
constexpr double max_counts_work = 1e10;
constexpr double max_counts_memory = 6.4e7;  // doubles

constexpr double thresholds[3] = {0.5, 0.9, 0.99};
constexpr const char* threshold_keys[3] = {"50", "90", "99"};

int wait_of(PyObject* x) {
    if (!PyLong_CheckExact(x))
        raise_format(PyExc_TypeError, Where::current(), "wait must be an int, not %.200s", Py_TYPE(x)->tp_name);
    int overflow = 0;
    const long long wait = PyLong_AsLongLongAndOverflow(x, &overflow);
    if (wait == -1 && PyErr_Occurred()) raise_current(Where::current());
    if (overflow || wait < 0 || wait > max_wait)
        raise_format(PyExc_ValueError, Where::current(), "wait must be from 0 to %lld misses in a row, not %R",
                     max_wait, x);
    return static_cast<int>(wait);
}

// A count's first series length: four times its mean and a margin, in whole cache lines
// (past any that can be solved, for the mean of a wait of many misses).
std::int64_t first_length(double mean) {
    if (!(mean <= 1e15)) return std::int64_t{1} << 52;
    return (static_cast<std::int64_t>(std::ceil(4.0 * mean)) + 64 + 7) / 8 * 8;
}

struct Lengths {
    std::int64_t bets, spins;
};

bool solvable(const Lattice& lattice, const LiveProfile& profile, int wait, const Lengths& lengths) noexcept {
    return counts_work(profile, wait, lengths.bets, lengths.spins) <= max_counts_work &&
           counts_memory(lattice, profile, lengths.bets, lengths.spins) <= max_counts_memory;
}

// "7,800", "1.6": two significant digits, grouped by thousands ("1.2e+15" past a trillion).
std::string about(double x) {
    char digits[32];
    if (x < 100.0 || x >= 1e12) {
        std::snprintf(digits, sizeof digits, "%.2g", x);
        return digits;
    }
    const double step = std::pow(10.0, std::floor(std::log10(x)) - 1.0);
    std::snprintf(digits, sizeof digits, "%.0f", std::round(x / step) * step);
    const std::string plain = digits;
    std::string grouped;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (i > 0 && (plain.size() - i) % 3 == 0) grouped += ',';
        grouped += plain[i];
    }
    return grouped;
}

std::string chip_text(std::int64_t cents) {
    char s[32];
    std::snprintf(s, sizeof s, "%g", rules::cents_value(cents));
    return s;
}

// The drawdowns' states, walked as the chain solved state by state walks them, within its limits.
bool small_enough(const Lattice& lattice) noexcept {
    return lattice.goal - lattice.lowest_final() <= max_live_deficits && live_work(lattice) <= max_live_work;
}

// Whether a setting the player could take instead can be solved: with room for its series to
// be lengthened once (a 99% point past eight times the mean is rarer still).
bool solvable_counts(const Lattice& lattice, const LiveProfile& profile, int wait) noexcept {
    return solvable(lattice, profile, wait,
                    {2 * first_length(profile.bets), 2 * first_length(table_spins_with(profile, wait))});
}

// The chip the player could take instead: the least of 0.02, 0.05, 0.1, 0.2, ... above the
// chip whose session can be worked out; none past the chips that still play at these amounts.
std::string solvable_chip(const Lattice& lattice, PyObject* const* args, int wait) {
    const std::int64_t cents = lattice.unit / 3;
    for (std::int64_t decade = 1; decade <= std::int64_t{1} << 40; decade *= 10)
        for (const std::int64_t step : {1, 2, 5}) {
            const std::int64_t candidate = step * decade;
            if (candidate <= cents) continue;
            const Ref chip = floating(rules::cents_value(candidate));
            const Lattice other = lattice_of(chip.get(), args[1], args[2], args[3]);
            const int corner = corner_levels(other, amount_value(args[4]));
            if (makes_no_pass(other, corner)) return "";
            if (!small_enough(other)) continue;
            LiveProfile profile;
            solve_live_profile(other, corner, wait, poll, profile);
            if (solvable_counts(other, profile, wait)) return chip_text(candidate);
        }
    return "";
}

// What the player could change instead: a larger chip, or a shorter wait with this one.
std::string instead(const Lattice& lattice, PyObject* const* args, int wait, const LiveProfile* profile) {
    const std::string chip = solvable_chip(lattice, args, wait);
    int shorter = -1;
    if (profile)
        for (int w = wait - 1; w >= 0 && shorter < 0; --w)
            if (solvable_counts(lattice, *profile, w)) shorter = w;
    const std::string fewer = shorter < 0    ? ""
                              : shorter == 0 ? "no wait"
                              : shorter == 1 ? "a wait of at most 1 miss"
                                             : "a wait of at most " + std::to_string(shorter) + " misses";
    if (!chip.empty()) return "chip " + chip + " or more can be" + (fewer.empty() ? "" : ", or " + fewer);
    if (!fewer.empty()) return fewer + " can be";
    return "no chip that plays at these amounts can be";
}

[[noreturn]] void too_long(const Lattice& lattice, PyObject* const* args, int wait, const LiveProfile& profile) {
    std::string length = about(profile.bets);
    length += length == "1" ? " bet" : " bets";
    if (wait > 0) length += " (" + about(profile.table_spins) + " table spins with the waits)";
    raise_format(PyExc_ValueError, Where::current(),
                 "a session with chip %R at these amounts lasts about %s on average: too long to work out the "
                 "spread of its length exactly here; %s; live_outcomes gives its chances and averages",
                 args[0], length.c_str(), instead(lattice, args, wait, &profile).c_str());
}

[[noreturn]] void too_many_balances(const Lattice& lattice, PyObject* const* args, int wait) {
    raise_format(PyExc_ValueError, Where::current(),
                 "a session with chip %R at these amounts has too many balances between its stop-loss and its goal "
                 "to follow exactly here; %s",
                 args[0], instead(lattice, args, wait, nullptr).c_str());
}

// The quantiles of a count's distribution, and which ones lie too close to their threshold
// for the rounding to tell; false when the series is too short to hold them (one whose sum
// passes 0.99 within the rounding holds them: that quantile is told close).
bool quantiles(const std::vector<double>& distribution, double rounding, std::int64_t (&at)[3], bool (&close)[3]) {
    double below = 0.0, sum = 0.0;  // P(count <= n - 1), P(count <= n)
    int next = 0;
    for (std::size_t n = 0; n < distribution.size() && next < 3; ++n) {
        below = sum;
        sum += distribution[n];
        while (next < 3 && sum >= thresholds[next]) {
            at[next] = static_cast<std::int64_t>(n);
            close[next] = sum - thresholds[next] <= rounding || thresholds[next] - below <= rounding;
            ++next;
        }
    }
    return next == 3;
}

Ref pair(double a, double b) {
    Ref row = new_list();
    append(row.get(), floating(a).get());
    append(row.get(), floating(b).get());
    return row;
}

Ref quantile_dict(const std::int64_t (&at)[3]) {
    Ref dict = check(PyDict_New());
    for (int i = 0; i < 3; ++i) set(dict, threshold_keys[i], integer(at[i]));
    return dict;
}

}  // namespace

Ref live_profile(PyObject*, PyObject* const* args) {
    const Lattice lattice = lattice_of(args[0], args[1], args[2], args[3]);
    check_amount(args[4], "max_corner");
    const int wait = wait_of(args[5]);
    const int corner = corner_levels(lattice, amount_value(args[4]));
    if (!small_enough(lattice)) too_many_balances(lattice, args, wait);
    LiveProfile profile;
    solve_live_profile(lattice, corner, wait, poll, profile);
    Lengths lengths{first_length(profile.bets), first_length(profile.table_spins)};
    LiveCounts counts;
    std::int64_t bets_at[3], spins_at[3];
    bool bets_close[3], spins_close[3];
    for (;;) {
        if (!solvable(lattice, profile, wait, lengths)) too_long(lattice, args, wait, profile);
        solve_counts(lattice, corner, wait, profile, lengths.bets, lengths.spins, poll, counts);
        const bool bets_held = quantiles(counts.bets, counts.rounding, bets_at, bets_close);
        const bool spins_held = quantiles(counts.table_spins, counts.rounding, spins_at, spins_close);
        if (bets_held && spins_held) break;
        if (!bets_held) lengths.bets *= 2;
        if (!spins_held) lengths.spins *= 2;
    }

    const double unit = static_cast<double>(lattice.unit) / 100.0;
    Ref dict = check(PyDict_New());
    Ref outcomes = check(PyDict_New());
    set(outcomes, "Won", profile.chance[won]);
    set(outcomes, "Lost", profile.chance[lost]);
    set(outcomes, "Table Limit", profile.chance[table_limit]);
    set(outcomes, "Tied", profile.chance[tied]);
    set(dict, "outcomes", std::move(outcomes));
    Ref finals = new_list();
    for (std::size_t i = 0; i < profile.finals.size(); ++i)
        if (profile.finals[i] > 0.0) {
            const std::int64_t k = profile.lowest + static_cast<std::int64_t>(i);
            append(finals.get(), pair(rules::cents_value(lattice.initial + k * lattice.unit), profile.finals[i]).get());
        }
    set(dict, "final_balance", std::move(finals));
    set(dict, "expected_bets", profile.bets);
    set(dict, "bets_quantiles", quantile_dict(bets_at));
    set(dict, "expected_table_spins", profile.table_spins);
    set(dict, "table_spins_quantiles", quantile_dict(spins_at));
    Ref stakes = new_list();
    for (std::size_t level = 1; level < profile.reached.size(); ++level)
        if (profile.reached[level] > 0.0)
            append(stakes.get(), pair(rules::cents_value(lattice.unit << level), profile.reached[level]).get());
    set(dict, "largest_stake", std::move(stakes));
    set(dict, "expected_loss", -profile.final_sum * unit);
    set(dict, "quantile_error_bound", counts.rounding);
    Ref unresolved = new_list();
    for (int i = 0; i < 3; ++i) {
        if (bets_close[i]) append(unresolved.get(), text((std::string("bets ") + threshold_keys[i]).c_str()).get());
        if (spins_close[i])
            append(unresolved.get(), text((std::string("table_spins ") + threshold_keys[i]).c_str()).get());
    }
    set(dict, "unresolved_quantiles", std::move(unresolved));
    return dict;
}

}  // namespace tesselon::odds
