// Bet placement: one bet of a live session, clicked onto the table.
#include "iteration.hpp"
#include "live_session.hpp"
#include "names.hpp"

#include <utility>

namespace tesselon::live {
namespace {

// `first, second = value`, with the interpreter's errors for a value that is not a pair.
std::pair<Ref, Ref> unpack_pair(PyObject* value) {
    PyObject* iterator = PyObject_GetIter(value);
    if (!iterator) {
        if (PyErr_ExceptionMatches(PyExc_TypeError) && !Py_TYPE(value)->tp_iter && !PySequence_Check(value))
            raise_format(PyExc_TypeError, Where::current(), "cannot unpack non-iterable %.200s object",
                         Py_TYPE(value)->tp_name);
        raise_current(Where::current());
    }
    Ref values = Ref::steal(iterator);
    Ref first = next_item(values);
    if (!first) raise(PyExc_ValueError, "not enough values to unpack (expected 2, got 0)", Where::current());
    Ref second = next_item(values);
    if (!second) raise(PyExc_ValueError, "not enough values to unpack (expected 2, got 1)", Where::current());
    if (next_item(values)) raise(PyExc_ValueError, "too many values to unpack (expected 2)", Where::current());
    return {std::move(first), std::move(second)};
}

// Level 1: the host composes one corner's stake from the table's chips, and that composition
// is clicked onto each corner in turn, the chip selected again for every corner and value.
void place_composed(PyObject* m, const Session& s) {
    const host::Table& at = s.at;
    Ref find = attr(lookup(m, names::Wheelmate), names::find_best_combination);
    Ref share = staking::corner_share(m, s.account.bet_amount);
    Ref unit_counts_dict = call(find, {at.casino, at.table, at.currency, share, at.version});
    for (int corner : rules::corner_ids) {
        Ref square = integer(corner);
        Ref pairs = iterate(call(attr(unit_counts_dict, names::items), {}));
        while (Ref pair = next_item(pairs)) {
            auto [base_unit_1, count] = unpack_pair(pair);
            host::wheelmate(
                m, names::click_at_base_unit,
                {at.casino, at.table, at.currency, base_unit_1, s.account.balance, s.initial_balance, at.version});
            Ref clicks = iterate(call(lookup(m, names::range), {count}));
            while (next_item(clicks)) {
                host::wheelmate(m, names::click_on_square, {at.casino, at.table, square});
                host::sleep(m, 0.01);
            }
        }
    }
}

}  // namespace

// From level 2 on the table re-creates the previous spin's bet from its own memory: repeated
// alone after a win below the high-water mark, repeated and doubled after a loss.
void place_bet(PyObject* m, Session& s) {
    Ref one = integer(1);
    if (equal(s.account.level, one)) return place_composed(m, s);
    const host::Table& at = s.at;
    host::wheelmate(m, names::click_at_repeat, {at.casino, at.table, s.initial_balance, at.version});
    host::sleep(m, 0.05);
    if (s.should_I_repeat) {
        s.should_I_repeat = false;
        return;
    }
    host::wheelmate(m, names::click_at_double, {at.casino, at.table, s.initial_balance, at.version});
    host::sleep(m, 0.05);
}

}  // namespace tesselon::live
