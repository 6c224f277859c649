// Every name the strategy interns: what it resolves in its namespace, on host objects and on
// standard ones at the time of use, its keywords, and its two answers. Each is called by the
// name it interns; where C++ reserves or defines that name (a keyword, a macro, two leading
// underscores or one and a capital), without the underscores around it and with one after it.
#pragma once
#include "api.hpp"

namespace tesselon::names {

// The namespace's modules, functions and builtins.
inline Name Wheelmate{"Wheelmate"}, time{"time"}, random{"random"}, Live_Graph{"Live_Graph"}, os{"os"}, json{"json"},
    datetime{"datetime"};
inline Name Tesselon_Simulator{"Tesselon_Simulator"}, scan_n_numbers{"scan_n_numbers"},
    read_data_from_file{"read_data_from_file"}, process_data{"process_data"};
inline Name print{"print"}, round{"round"}, int_{"int"}, min{"min"}, max{"max"}, range{"range"}, open{"open"};

// The host's operations: Wheelmate's, and the chart's (Live_Graph.LiveGraph).
inline Name save_last_results{"save_last_results"}, is_there_a_difference{"is_there_a_difference"},
    can_I_bet{"can_I_bet"}, bet_time_closed{"bet_time_closed"}, result_check{"result_check"},
    get_base_units{"get_base_units"}, click_at_base_unit{"click_at_base_unit"}, click_on_black{"click_on_black"},
    click_on_square{"click_on_square"}, click_at_undo{"click_at_undo"}, click_at_repeat{"click_at_repeat"},
    click_at_double{"click_at_double"}, find_best_combination{"find_best_combination"}, max_bets{"max_bets"},
    is_light{"is_light"}, mute{"mute"}, speak_message{"speak_message"}, format_time{"format_time"},
    save_balance{"save_balance"}, save_data{"save_data"}, send_email{"send_email"}, from_addr{"from_addr"};
inline Name LiveGraph{"LiveGraph"}, update_graph{"update_graph"}, keep_alive{"keep_alive"}, run{"run"};

// Attributes of standard modules and objects.
inline Name sleep{"sleep"}, path{"path"}, join{"join"}, getenv{"getenv"}, makedirs{"makedirs"}, exist_ok{"exist_ok"},
    stat{"stat"}, st_size{"st_size"}, load{"load"}, close{"close"}, get{"get"}, items{"items"}, index{"index"},
    now{"now"}, date{"date"}, strftime{"strftime"}, name_{"__name__"};

// The random module and its generator, as the engine finds them.
inline Name randint{"randint"}, randrange{"randrange"}, _randbelow{"_randbelow"}, getrandbits{"getrandbits"},
    getstate{"getstate"}, setstate{"setstate"}, _inst{"_inst"}, _index{"_index"}, ONE_{"_ONE"}, Random{"Random"};

// Tesselon_Simulator's answers, made once: a str cannot change.
inline Name yes{"yes"}, no{"no"};

}  // namespace tesselon::names
