// settings_map: a simulated session's chance and a live session's odds over goals and
// stop-losses, one cell each, goals outer.
//
// Cells whose settings make the same lattice (a goal and a stop-loss that round to the same
// steps, 20 and 20.0, or goals past every final balance) are one chain and share one solve of
// each kind. The simulated session goes on past its goal, so one sweep per stop-loss holds the
// chance of every goal; but each cell's chance is to be success_probability's own, its bound
// included, and that is read at a cut the goal decides: so each distinct cell is solved.
#include "arguments.hpp"
#include "entry_points.hpp"
#include "live_odds.hpp"
#include "poll.hpp"
#include "profile.hpp"
#include "read_list.hpp"
#include "results.hpp"

#include <cstdio>
#include <map>
#include <vector>

namespace tesselon::odds {
namespace {

struct Cell {
    double success;
    LiveOdds live;
};

// Each element of `list`, an amount named `name`[i].
void check_amounts(PyObject* list, const char* name) {
    std::vector<char> names(48);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
        if ((i & 1023) == 1023) poll();
        std::snprintf(names.data(), names.size(), "%s[%zd]", name, i);
        check_amount(PyList_GET_ITEM(list, i), names.data());
    }
}

}  // namespace

Ref settings_map(PyObject*, PyObject* const* args) {
    PyObject *base_unit = args[0], *initial_balance = args[1], *max_corner = args[4];
    Ref goals = read_list(args[2]);
    Ref max_losses = read_list(args[3]);
    check_amount(base_unit, "base_unit");
    check_amount(initial_balance, "initial_balance");
    check_amount(max_corner, "max_corner");
    check_amounts(goals.get(), "goals");
    check_amounts(max_losses.get(), "max_losses");
    const Py_ssize_t rows = PyList_GET_SIZE(goals.get()), columns = PyList_GET_SIZE(max_losses.get());
    std::map<Lattice, Cell> solved;
    Ref result = new_list();
    for (Py_ssize_t i = 0; i < rows; ++i) {
        PyObject* goal = PyList_GET_ITEM(goals.get(), i);
        for (Py_ssize_t j = 0; j < columns; ++j) {
            poll();
            PyObject* max_loss = PyList_GET_ITEM(max_losses.get(), j);
            const Lattice lattice = lattice_of(base_unit, initial_balance, goal, max_loss);
            auto found = solved.find(lattice);
            if (found == solved.end()) {
                Cell cell{profile_of(lattice, chance_only).success, live_odds(lattice, max_corner)};
                found = solved.emplace(lattice, cell).first;
            }
            const Cell& cell = found->second;
            const double unit = static_cast<double>(lattice.unit) / 100.0;  // as live_outcomes scales
            Ref dict = check(PyDict_New());
            set(dict, "goal", Ref::borrow(goal));
            set(dict, "max_loss", Ref::borrow(max_loss));
            set(dict, "success", cell.success);
            set(dict, "live_won", cell.live.chance[won]);
            set(dict, "expected_loss", -cell.live.final_sum * unit);
            set(dict, "expected_bets", cell.live.spins);
            append(result, dict);
        }
    }
    return result;
}

}  // namespace tesselon::odds
