// The amounts of a call as the solvers take them, with the reasons they are refused.
#pragma once
#include "api.hpp"
#include "lattice.hpp"

namespace tesselon::odds {

// An amount as the solver takes it: an exact int or float, finite, within amount_limit;
// `name` names it in the error.
void check_amount(PyObject* x, const char* name);

// The value of an amount that passed check_amount.
double amount_value(PyObject* x);

// The four settings of a session as a lattice, or the reason they are refused.
Lattice lattice_of(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                   const char* base_name = "base_unit");

}  // namespace tesselon::odds
