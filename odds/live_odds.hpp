// A live session's odds from its settings: the table's corner limit read as levels, the
// solver's range checked, the live sweep run.
#pragma once
#include "api.hpp"
#include "live_chain.hpp"

namespace tesselon::odds {

// `max_corner` an amount as check_amount takes it; `base_name` names the base unit in errors.
LiveOdds live_odds(const Lattice& lattice, PyObject* max_corner, const char* base_name = "base_unit");

}  // namespace tesselon::odds
