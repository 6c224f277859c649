// Names the strategy resolves in its namespace or on host objects at the time of use.
#pragma once
#include "api.hpp"

namespace tesselon::names {

inline Name Wheelmate{"Wheelmate"}, time{"time"}, random{"random"}, Live_Graph{"Live_Graph"}, os{"os"},
    json{"json"}, datetime{"datetime"};
inline Name Tesselon_Simulator{"Tesselon_Simulator"}, scan_n_numbers{"scan_n_numbers"},
    read_data_from_file{"read_data_from_file"}, process_data{"process_data"};
inline Name print{"print"}, round{"round"}, int_{"int"}, min{"min"}, max{"max"}, range{"range"}, open{"open"};
inline Name randint{"randint"}, sleep{"sleep"}, time_{"time"};

}  // namespace tesselon::names
