/*
 * Turns the Python amounts of a call into the lattice that the solvers work on, and refuses with
 * TypeError or ValueError those that do not fit. An amount has to pass check_amount before
 * amount_value may read it, since amount_value makes no checks of its own. lattice_of keeps to
 * that order: it checks the four amounts singly, then their sums and the sign of the base unit,
 * and builds the plan and the lattice last.
 */
#include "arguments.hpp"

#include <cmath>

namespace tesselon::odds {

void check_amount(PyObject* x, const char* name) {
    if (!PyLong_CheckExact(x) && !PyFloat_CheckExact(x))
        raise_format(PyExc_TypeError, Where::current(), "%s must be an int or a float, not %.200s", name,
                     Py_TYPE(x)->tp_name);
    double value;
    if (PyLong_CheckExact(x)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(x, &overflow);
        if (v == -1 && PyErr_Occurred()) raise_current(Where::current());
        // overflow is 1 or -1 for an int beyond 64 bits, so 10**30 becomes plus infinity here and
        // is refused by the magnitude test below, with the same message as 2 * 10**12.
        value = overflow ? static_cast<double>(overflow) * HUGE_VAL : static_cast<double>(v);
    } else {
        value = PyFloat_AS_DOUBLE(x);
        if (!std::isfinite(value))
            raise_format(PyExc_ValueError, Where::current(), "%s must be finite, not %R", name, x);
    }
    if (!(std::fabs(value) <= amount_limit))
        raise_format(PyExc_ValueError, Where::current(), "%s must be at most 1e12 in magnitude, not %R", name, x);
}

double amount_value(PyObject* x) {
    // A checked int is at most 1e12 in magnitude, so it fits a long long and, being below 2**53,
    // converts to a double exactly.
    return PyLong_CheckExact(x) ? static_cast<double>(PyLong_AsLongLong(x)) : PyFloat_AS_DOUBLE(x);
}

Lattice lattice_of(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                   const char* base_name) {
    check_amount(base_unit, base_name);
    check_amount(initial_balance, "initial_balance");
    check_amount(goal, "goal");
    check_amount(max_loss, "max_loss");
    // Every balance between the floor and the goal then lies within the plan's exact range.
    if (!(std::fabs(amount_value(initial_balance)) + std::fabs(amount_value(max_loss)) <= amount_limit) ||
        !(std::fabs(amount_value(initial_balance)) + std::fabs(amount_value(goal)) <= amount_limit))
        raise(PyExc_ValueError,
              "initial_balance with max_loss, and initial_balance with goal, must each be at most 1e12 in magnitude "
              "together",
              Where::current());
    if (!(amount_value(base_unit) > 0))
        raise_format(PyExc_ValueError, Where::current(), "%s must be positive, not %R", base_name, base_unit);
    rules::Plan plan;
    Lattice lattice;
    // The lattice is built only from a plan that succeeded, and a failure of either step is
    // reported as the same fault of the base unit.
    if (!rules::make_plan(base_unit, initial_balance, goal, max_loss, plan, plan_range) || !make_lattice(plan, lattice))
        raise_format(PyExc_ValueError, Where::current(),
                     "%s must be a whole number of cents (its stakes must round as those of a multiple of "
                     "0.01 do), not %R",
                     base_name, base_unit);
    return lattice;
}

}  // namespace tesselon::odds
