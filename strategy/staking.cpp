/*
 * Computes stakes and moves an account through a spin in Python-number arithmetic, rounding at
 * each step the rules round. The stake comes off first, then a win is credited or the level
 * raised, and restake derives the next bet from that level. All state lives in the Account passed
 * in.
 */
#include "staking.hpp"

#include "names.hpp"

namespace tesselon::staking {

Ref winning_list(Where where) {
    Ref list = check(PyList_New(24), where);
    // PyList_SET_ITEM steals the reference, hence release(); the fresh list's slots are still
    // empty, so nothing is overwritten.
    for (Py_ssize_t i = 0; i < 24; ++i)
        PyList_SET_ITEM(list.get(), i, integer(rules::winning_numbers[i], where).release());
    return list;
}

Ref round2(PyObject* module, PyObject* x, Where where) {
    Ref round = lookup(module, names::round, where);
    Ref two = integer(2, where);
    return call(round, {x, two}, where);
}

Ref first_stake(PyObject* module, PyObject* base_unit, Where where) {
    Ref six = integer(6, where);
    return round2(module, multiply(six, base_unit, where), where);
}

Ref doubled(PyObject* level, PyObject* base_unit, Where where) {
    Ref one = integer(1, where), two = integer(2, where), six = integer(6, where);
    Ref doubling = power(two, subtract(level, one, where), where);
    return multiply(multiply(doubling, six, where), base_unit, where);
}

Ref stake(PyObject* module, PyObject* level, PyObject* base_unit, Where where) {
    return round2(module, doubled(level, base_unit, where), where);
}

Ref corner_share(PyObject* module, PyObject* bet_amount, Where where) {
    Ref six = integer(6, where);
    return round2(module, true_divide(bet_amount, six, where), where);
}

Ref needed(PyObject* module, PyObject* initial_balance, PyObject* max_loss, PyObject* bet_amount, Where where) {
    Ref floor = subtract(initial_balance, max_loss, where);
    return add(floor, round2(module, bet_amount, where), where);
}

void take_stake(PyObject* module, Account& a, Where where) {
    Ref lowered = subtract(a.balance, round2(module, a.bet_amount, where), where);
    a.balance = round2(module, lowered, where);
}

bool credit_win(PyObject* module, Account& a, Where where) {
    Ref nine = integer(9, where);
    Ref credit = multiply(nine, corner_share(module, a.bet_amount, where), where);
    a.balance = round2(module, add(a.balance, credit, where), where);
    // Equality counts as a high: with base unit 1, 100 loses 6, stakes 12 at level 2 (82), and a
    // win's 9 * 2 restores 100. Below the mark, level and last_balance stay as they were.
    if (!greater_equal(a.balance, round2(module, a.last_balance, where), where)) return false;
    a.last_balance = round2(module, a.balance, where);
    a.level = integer(1, where);
    return true;
}

void raise_level(Account& a, Where where) {
    Ref one = integer(1, where);
    a.level = add(a.level, one, where);
}

// Must follow any level change, since credit_win and raise_level leave bet_amount at the old
// stake.
void restake(PyObject* module, Account& a, PyObject* base_unit, Where where) {
    a.bet_amount = stake(module, a.level, base_unit, where);
}

}  // namespace tesselon::staking
