#include "expectations.hpp"

#include <algorithm>

namespace tesselon::odds {

// The wager past the cut is the share theta(c) of its range. Between two cuts the wager
// resolved is the range given up times a mean of theta over them, theta_j (theta_2 the last);
// theta creeps up towards its limit, by a factor r less each doubling, while the range falls
// by a factor rho each doubling, and for such a theta
//     theta(c) = theta_2 + kappa (theta_2 - theta_1),   kappa = r / (1 - rho r),
// with r read off the last three theta_j. The spins' differences d_j from one doubling to
// the next shrink by a ratio that itself falls slowly; taking its next value as far below
// the last as that is below the one before, the rest of the series is d_3 r / (1 - r).
bool estimate_expectations(const std::vector<CutPoint>& points, double tolerance, SessionOdds& odds) noexcept {
    const CutPoint& last = points.back();
    if (odds.unresolved == 0.0) {  // nothing past the cut: the figures are whole
        odds.tail_share = 0.0;
        odds.spins_estimate = last.spins;
        return true;
    }
    if (points.size() < 4) return false;
    const CutPoint* const p = &points[points.size() - 4];
    double theta[3], d[3];
    for (int j = 0; j < 3; ++j) {
        if (!(p[j].range > p[j + 1].range)) return false;
        theta[j] = (p[j + 1].wagered - p[j].wagered) / (p[j].range - p[j + 1].range);
        if (!(theta[j] > 0.0 && theta[j] < 1.0)) return false;
        d[j] = p[j + 1].spins - p[j].spins;
        if (!(d[j] > 0.0)) return false;
    }
    const double rise = theta[1] - theta[0];
    const double r = rise > 0.0 ? std::clamp((theta[2] - theta[1]) / rise, 0.0, 0.95) : 0.0;
    const double rho = last.range / p[2].range, kappa = r / (1.0 - rho * r);
    const double share = std::clamp(theta[2] + kappa * (theta[2] - theta[1]), 0.0, 1.0);
    const double ratio = 2.0 * (d[2] / d[1]) - d[1] / d[0];
    if (!(ratio >= 0.0 && ratio < 0.75)) return false;
    const double spins = last.spins + d[2] * ratio / (1.0 - ratio);
    const double wagered = last.wagered + share * last.range;
    if (!(share * last.range <= tolerance * wagered && spins - last.spins <= 0.2 * tolerance * spins)) return false;
    odds.tail_share = share;
    odds.spins_estimate = spins;
    return true;
}

}  // namespace tesselon::odds
