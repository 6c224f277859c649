// The staking plan on interpreter numbers, as the rules' Python code computes it: shared by the
// simulator's generic path and the live session.
#pragma once
#include "api.hpp"
#include "bet_set.hpp"

namespace tesselon::staking {

// A fresh list of the 24 numbers, in table order; `result in` it is Python's containment test.
Ref winning_list(Where where = Where::current());

// round(x, 2) through the namespace's `round`, as the rules' Python code would call it.
Ref round2(PyObject* module, PyObject* x, Where where = Where::current());
// round(6 * base_unit, 2): the first stake.
Ref first_stake(PyObject* module, PyObject* base_unit, Where where = Where::current());
// 2 ** (level - 1) * 6 * base_unit: the stake of a level before it is rounded.
Ref doubled(PyObject* level, PyObject* base_unit, Where where = Where::current());
// round(2 ** (level - 1) * 6 * base_unit, 2): the stake of a level.
Ref stake(PyObject* module, PyObject* level, PyObject* base_unit, Where where = Where::current());
// round(bet_amount / 6, 2): the share of one corner.
Ref corner_share(PyObject* module, PyObject* bet_amount, Where where = Where::current());
// (initial_balance - max_loss) + round(bet_amount, 2): the balance the next stake needs.
Ref needed(PyObject* module, PyObject* initial_balance, PyObject* max_loss, PyObject* bet_amount,
           Where where = Where::current());

// The staking plan's moves over interpreter numbers. `balance` enters before the stake.
struct Account {
    Ref balance, last_balance, level, bet_amount;
};
// balance <- round(balance - round(bet_amount, 2), 2)
void take_stake(PyObject* module, Account& account, Where where = Where::current());
// balance <- round(balance + 9 * round(bet_amount / 6, 2), 2); returns whether it is a new high
// (balance >= round(last_balance, 2)), in which case last_balance and level are reset.
bool credit_win(PyObject* module, Account& account, Where where = Where::current());
// level <- level + 1
void raise_level(Account& account, Where where = Where::current());
// bet_amount <- stake(level)
void restake(PyObject* module, Account& account, PyObject* base_unit, Where where = Where::current());

}  // namespace tesselon::staking
