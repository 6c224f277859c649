// The session report: what the host stores, sends and shows once a live session has ended.
#include "live_session.hpp"
#include "names.hpp"

#ifndef TESSELON_FROM_ADDR
#error "TESSELON_FROM_ADDR, the sender address of the summary e-mail, is set by the build"
#endif

namespace tesselon::live {
namespace {

// The host's text for the whole seconds since set-up: the fraction is cut off by `int`.
Ref duration(PyObject* m, const Session& s) {
    Ref end = call_in(m, names::time, names::time, {});
    Ref format_time = attr(lookup(m, names::Wheelmate), names::format_time);
    Ref to_int = lookup(m, names::int_);
    Ref seconds = call(to_int, {subtract(end, s.start)});
    return call(format_time, {seconds});
}

// Today's local date, day first: 05/03/2025.
Ref today(PyObject* m) {
    Ref moment = call(attr(lookup(m, names::datetime), names::now), {});
    Ref current_date = call(attr(moment, names::date), {});
    Ref format = text("%d/%m/%Y");
    return call(attr(current_date, names::strftime), {format});
}

Ref record(std::initializer_list<PyObject*> items) {
    Ref list = check(PyList_New(static_cast<Py_ssize_t>(items.size())));
    Py_ssize_t i = 0;
    for (PyObject* element : items) PyList_SET_ITEM(list.get(), i++, Py_NewRef(element));
    return list;
}

}  // namespace

void report(PyObject* m, Session& s, PyObject* result) {
    const host::Table& at = s.at;
    Ref one = integer(1), zero = integer(0);
    append(s.spins, subtract(s.spin, one));
    append(s.balances, s.account.balance);
    if (truthy(s.liveStats)) update_chart(s.live_graph, s.spins, s.balances, zero);

    Ref total_time = duration(m, s);
    Ref formatted_date = today(m);
    host::wheelmate(m, names::save_balance, {s.spins});
    host::wheelmate(m, names::save_balance, {s.balances});
    Ref name = text("Tesselon");
    Ref session_record = record({formatted_date, at.casino, name, s.base_unit, s.initial_balance, s.goal,
                                 s.account.balance, result, total_time});
    host::wheelmate(m, names::save_data, {session_record});
    Ref sender = text(TESSELON_FROM_ADDR);
    Ref send = attr(lookup(m, names::Wheelmate), names::send_email);
    call(send,
         {at.casino, at.table, s.to_addr, result, at.currency, s.base_unit, s.initial_balance, s.account.balance,
          s.goal, total_time, name},
         {{names::from_addr, sender}});
    // The chart is left to the user; the session ends when the host's chart returns.
    if (truthy(s.liveStats)) call(attr(s.live_graph, names::run), {});
}

}  // namespace tesselon::live
