// The state of one live session, shared by the loop and the two steps it hands work to.
#pragma once
#include "host.hpp"
#include "staking.hpp"

namespace tesselon::live {

struct Session {
    // The call's own arguments, borrowed from the caller for the whole call.
    host::Table at;
    PyObject* base_unit;
    PyObject* to_addr;
    PyObject* liveStats;

    Ref number;                           // the wait count
    Ref start;                            // time.time() at set-up
    Ref initial_balance, max_loss, goal;  // rounded
    staking::Account account;
    Ref max_corner;
    Ref winning_numbers;
    bool should_I_repeat = false;
    bool scan = true;
    bool just_start = true;
    Ref spin;             // one more than the spins resolved so far
    Ref spins, balances;  // the chart's lists: the very same objects on every update
    Ref live_graph;       // None unless the chart was opened
};

// Puts the bet of the current level on the table (placement.cpp). Writes only
// `should_I_repeat`, which a repeat-only bet clears.
void place_bet(PyObject* module, Session& session);

// Closes the session once its outcome word `result` is chosen (report.cpp): last chart
// point, duration, date, the host's storage and e-mail, then the chart handed to the user.
void report(PyObject* module, Session& session, PyObject* result);

// live_graph.update_graph("Tesselon", spins, balances, stake), then live_graph.keep_alive():
// the chart is kept responsive after every update.
void update_chart(PyObject* live_graph, PyObject* spins, PyObject* balances, PyObject* stake,
                  Where where = Where::current());

}  // namespace tesselon::live
