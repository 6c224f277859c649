// The table scanner: waits on the live table for a run of results outside the bet set.
#include "entry_points.hpp"
#include "host.hpp"
#include "iteration.hpp"
#include "names.hpp"
#include "staking.hpp"

namespace tesselon {
namespace {

// The miss run after one more result: emptied by a hit, extended by a miss.
void count(Ref& numbers, PyObject* categories, PyObject* result) {
    if (contains(categories, result))
        numbers = new_list();
    else
        append(numbers, result);
}

// result_check(casino, table, 1): the latest spin.
Ref latest(PyObject* m, PyObject* casino, PyObject* table) {
    Ref one = integer(1);
    return host::wheelmate(m, names::result_check, {casino, table, one});
}

// The first pass away from Stake_us reads the table's recent history: the run is complete
// when none of the last `scan_times` results hit, and starts afresh after the latest hit.
void read_history(PyObject* m, PyObject* casino, PyObject* table, PyObject* scan_times, PyObject* categories,
                  Ref& numbers) {
    Ref range = lookup(m, names::range);
    Ref one = integer(1);
    Ref positions = iterate(call(range, {one, add(scan_times, one)}));
    while (Ref i = next_item(positions)) {
        Ref result = host::wheelmate(m, names::result_check, {casino, table, i});
        if (contains(categories, result)) {
            numbers = new_list();
            return;
        }
        append(numbers, result);
    }
}

}  // namespace

Ref scan_n_numbers(PyObject* module, PyObject* const* args) {
    PyObject *casino = args[0], *table = args[1], *currency = args[2], *balance = args[3];
    PyObject *initial_balance = args[4], *version = args[5], *scan_times = args[6];
    Ref just_start = Ref::borrow(args[7]);
    Ref categories = staking::winning_list();
    Ref numbers = new_list();
    Ref stake_us = text("Stake_us");
    host::wheelmate(module, names::save_last_results, {casino, table});
    for (;;) {
        wait_turn();
        host::wheelmate(module, names::can_I_bet, {casino, table});
        Ref difference = host::wheelmate(module, names::is_there_a_difference, {casino, table});
        if (equal(casino, stake_us) && truthy(difference))
            host::wheelmate(module, names::save_last_results, {casino, table});

        // Every test below is made anew on each pass, with the values' own comparisons: a
        // `casino` or `just_start` of the host's may answer in its own way.
        if (equal(just_start, Py_True) && not_equal(casino, stake_us)) {
            read_history(module, casino, table, scan_times, categories, numbers);
            just_start = Ref::borrow(Py_False);
        } else if (equal(casino, stake_us)) {
            // A result counts only once the table shows a new one; the first pass takes the latest.
            if (equal(just_start, Py_True)) {
                count(numbers, categories, latest(module, casino, table));
                just_start = Ref::borrow(Py_False);
            } else if (truthy(difference)) {
                count(numbers, categories, latest(module, casino, table));
            }
        } else {
            count(numbers, categories, latest(module, casino, table));
        }

        // Tested before any click, so the caller still has the open betting window.
        Ref run_length = integer(PyList_GET_SIZE(numbers.get()));
        if (equal(run_length, scan_times)) return Ref::borrow(Py_None);

        if (not_equal(casino, stake_us)) {
            // Away from Stake_us every waiting spin gets the smallest chip on black, taken back at once.
            Ref base_units_available = host::wheelmate(module, names::get_base_units, {casino, table, currency});
            Ref select = attr(lookup(module, names::Wheelmate), names::click_at_base_unit);
            Ref smallest = call(lookup(module, names::min), {base_units_available});
            call(select, {casino, table, currency, smallest, balance, initial_balance, version});
            host::wheelmate(module, names::click_on_black, {casino, table});
            host::sleep(module, 0.1);
            host::wheelmate(module, names::click_at_undo, {casino, table, balance, initial_balance});
        }
        host::wheelmate(module, names::bet_time_closed, {casino, table});
    }
}

}  // namespace tesselon
