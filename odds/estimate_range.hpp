// The range a Tesselon_Percentage estimate falls in: its count of successes out of the
// estimate's sessions is Binomial(repetition, success).
#pragma once
#include "api.hpp"
#include "repetition.hpp"

#include <vector>

namespace tesselon::odds {

using rules::repetition;  // sessions of one Tesselon_Percentage estimate

// The chances of each count of successes.
std::vector<double> binomial(double p);

// The central range of the estimate in tenths of a percent: low = the largest k with
// P(X < k) <= 0.025, high = the smallest k with P(X > k) <= 0.025.
struct Range {
    int low, high;
};

Range range_of(const std::vector<double>& pmf) noexcept;

// The range as the module reports it: (low, high) in percent.
Ref estimate_range(Range range);

}  // namespace tesselon::odds
