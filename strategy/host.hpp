// The host's operations as the live strategy reaches them: always through the module
// namespace at the moment of the call, so a host that rebinds `Wheelmate` or `time` on the
// module steers every later call.
#pragma once
#include "names.hpp"

namespace tesselon::host {

inline Name save_last_results{"save_last_results"}, is_there_a_difference{"is_there_a_difference"},
    can_I_bet{"can_I_bet"}, bet_time_closed{"bet_time_closed"}, result_check{"result_check"},
    get_base_units{"get_base_units"}, click_at_base_unit{"click_at_base_unit"}, click_on_black{"click_on_black"},
    click_on_square{"click_on_square"}, click_at_undo{"click_at_undo"}, click_at_repeat{"click_at_repeat"},
    click_at_double{"click_at_double"}, find_best_combination{"find_best_combination"}, max_bets{"max_bets"},
    is_light{"is_light"}, mute{"mute"}, speak_message{"speak_message"}, format_time{"format_time"},
    save_balance{"save_balance"}, save_data{"save_data"}, send_email{"send_email"};
inline Name LiveGraph{"LiveGraph"}, update_graph{"update_graph"}, keep_alive{"keep_alive"}, run{"run"};

// `Wheelmate.<operation>(args...)`.
inline Ref wheelmate(PyObject* module, const Name& operation, std::initializer_list<PyObject*> args,
                     Where where = Where::current()) {
    return call_in(module, names::Wheelmate, operation, args, where);
}

// `time.sleep(seconds)`. The host sees the pause as the strategy states it (an int for whole
// seconds, a float otherwise), so both kinds have their own overload.
inline void sleep(PyObject* module, int seconds, Where where = Where::current()) {
    Ref value = integer(seconds, where);
    call_in(module, names::time, names::sleep, {value}, where);
}
inline void sleep(PyObject* module, double seconds, Where where = Where::current()) {
    Ref value = floating(seconds, where);
    call_in(module, names::time, names::sleep, {value}, where);
}

// The casino and table every operation names, and the values passed through unchanged.
struct Table {
    PyObject* casino;
    PyObject* table;
    PyObject* currency;
    PyObject* version;
};

}  // namespace tesselon::host
