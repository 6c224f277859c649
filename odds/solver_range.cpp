#include "solver_range.hpp"

#include "api.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tesselon::odds {

std::int64_t span_of(const Lattice& lattice) noexcept {
    return std::max<std::int64_t>(lattice.goal, 1) - lattice.lowest_final();
}

void check_span(const Lattice& lattice, const char* base_name) {
    const std::int64_t span = span_of(lattice);
    if (span <= max_span) return;
    // The span is the goal and the stop-loss over 3 * base unit, and a few steps of the stakes'
    // rounding: a chip of c cents spans about span * cents / c steps, and the margin covers
    // those few.
    const std::int64_t cents = lattice.unit / 3;
    const double least = static_cast<double>(cents) * static_cast<double>(span + 16) / static_cast<double>(max_span);
    char chip[32];
    std::snprintf(chip, sizeof chip, "%.2f", std::ceil(least) / 100.0);
    raise_format(PyExc_ValueError, Where::current(),
                 "%s is too fine for these settings: from the stop-loss to the goal is %lld steps of 3 * %s, "
                 "more than the %lld the exact solver takes; with %s at least %s it is worked out",
                 base_name, static_cast<long long>(span), base_name, static_cast<long long>(max_span), base_name, chip);
}

}  // namespace tesselon::odds
