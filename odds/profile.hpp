// A simulated session's profile: its chance of success with a proven bound, and its
// expectations, in the API's units.
#pragma once
#include "api.hpp"
#include "session_chain.hpp"

#include <cmath>

namespace tesselon::odds {

// The sweep stops at an error_bound of 9.5e-10 before rounding, which leaves the rounding
// bound room below the 1e-9 the functions promise; the estimated part of the expected wager
// is to stay within 5e-4 of the whole (the spins' within 1e-4), which keeps the expectations
// within the relative 1e-6 that session_profile promises.
inline constexpr Tolerance chance_only{9.5e-10, HUGE_VAL}, with_expectations{9.5e-10, 5e-4};
inline constexpr Tolerance promised = chance_only;  // the chance's tolerance of both
inline constexpr double promised_bound = 1e-9;

struct Profile {
    double success, error_bound, spins, wagered, final_balance, loss;
};

// `base_name` names the base unit in the errors.
Profile profile_of(const Lattice& lattice, const Tolerance& tolerance, const char* base_name = "base_unit");

}  // namespace tesselon::odds
