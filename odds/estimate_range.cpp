#include "estimate_range.hpp"

#include <algorithm>

namespace tesselon::odds {

std::vector<double> binomial(double p) {
    std::vector<double> pmf(repetition + 1, 0.0);
    if (p <= 0.0) {
        pmf[0] = 1.0;
    } else if (p >= 1.0) {
        pmf[repetition] = 1.0;
    } else {
        // From the most likely count outwards by the ratios of neighbouring terms, then scaled
        // to sum to 1: each term is a few hundred roundoffs from exact at most, closer than
        // exp(lgamma(...)) of sums of thousands gets.
        const int mode = std::clamp(static_cast<int>((repetition + 1) * p), 0, repetition);
        const double odds = p / (1.0 - p);
        pmf[mode] = 1.0;
        for (int k = mode; k < repetition; ++k)
            pmf[k + 1] = pmf[k] * (static_cast<double>(repetition - k) / (k + 1)) * odds;
        for (int k = mode; k > 0; --k) pmf[k - 1] = pmf[k] * (static_cast<double>(k) / (repetition - k + 1)) / odds;
        double total = 0.0;
        for (double x : pmf) total += x;
        for (double& x : pmf) x /= total;
    }
    return pmf;
}

Range range_of(const std::vector<double>& pmf) noexcept {
    int low = 0;
    double below = 0.0;  // P(X < k)
    for (int k = 0; k <= repetition; below += pmf[k], ++k)
        if (below <= 0.025) low = k;
    int high = repetition;
    double above = 0.0;  // P(X > k)
    for (int k = repetition; k >= 0; above += pmf[k], --k)
        if (above <= 0.025) high = k;
    return {low, high};
}

Ref estimate_range(Range range) {
    Ref lo = floating(range.low / 10.0), hi = floating(range.high / 10.0);
    return check(PyTuple_Pack(2, lo.get(), hi.get()));
}

}  // namespace tesselon::odds
