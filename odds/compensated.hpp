// Neumaier's compensated sum: `sum + error` is the running total, whatever the order of the
// terms' sizes.
#pragma once
#include <cmath>

namespace tesselon::odds {

inline void add_compensated(double& sum, double& error, double x) noexcept {
    const double t = sum + x;
    error += std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum;
    sum = t;
}

}  // namespace tesselon::odds
