// The live strategy loop: one session on a real table, from set-up to report.
#include "live_session.hpp"

#include "entry_points.hpp"
#include "names.hpp"
#include "settings_file.hpp"

namespace tesselon::live {

void update_chart(PyObject* live_graph, PyObject* spins, PyObject* balances, PyObject* stake, Where where) {
    Ref name = text("Tesselon", where);
    call(attr(live_graph, names::update_graph, where), {name, spins, balances, stake}, where);
    call(attr(live_graph, names::keep_alive, where), {}, where);
}

namespace {

// Amounts are rounded once here; the account starts from the rounded initial balance.
Session set_up(PyObject* m, PyObject* const* args, Ref number) {
    Session s{
        .at = {args[0], args[1], args[2], args[9]}, .base_unit = args[3], .to_addr = args[8], .liveStats = args[10]};
    PyObject *initial_balance = args[4], *goal = args[5], *max_loss = args[6];
    s.number = std::move(number);
    s.start = call_in(m, names::time, names::time, {});
    s.initial_balance = staking::round2(m, initial_balance);
    s.account.last_balance = s.initial_balance.copy();
    s.account.balance = s.initial_balance.copy();
    s.max_loss = staking::round2(m, max_loss);
    s.goal = staking::round2(m, goal);
    Ref max_bets = host::wheelmate(m, names::max_bets, {s.at.casino, s.at.table});
    s.max_corner = item(max_bets, 3);
    s.account.level = integer(1);
    s.account.bet_amount = staking::first_stake(m, s.base_unit);
    s.winning_numbers = staking::winning_list();
    s.spin = integer(1);
    s.spins = new_list();
    s.balances = new_list();
    s.live_graph = Ref::borrow(Py_None);
    return s;
}

// The session does not start while the host's light is on: the table is muted once and the
// host's message spoken twice, 7 seconds apart, however long the wait lasts.
void wait_for_light(PyObject* m, const Session& s) {
    bool mute_called = false, message_told = false;
    while (truthy(host::wheelmate(m, names::is_light, {s.at.casino, s.at.table}))) {
        wait_turn();
        if (!mute_called) {
            host::wheelmate(m, names::mute, {s.at.casino, s.at.table});
            mute_called = true;
        }
        if (!message_told) {
            host::wheelmate(m, names::speak_message, {});
            host::sleep(m, 7);
            host::wheelmate(m, names::speak_message, {});
            message_told = true;
        }
    }
}

// The chart starts from one point of its own, on lists that are not the session's.
void open_chart(PyObject* m, Session& s) {
    if (!truthy(s.liveStats)) return;
    Ref title = text("Live Stats"), name = text("Tesselon"), icon = text("assets/Wheelmate_logo.ico");
    Ref make = attr(lookup(m, names::Live_Graph), names::LiveGraph);
    s.live_graph = call(make, {title, name, icon, s.initial_balance});
    Ref zero = integer(0);
    Ref xs = new_list(), ys = new_list();
    append(xs, zero);
    append(ys, s.initial_balance);
    update_chart(s.live_graph, xs, ys, zero);
}

// The next stake fits above the stop-loss floor, the goal is not reached, and one corner's
// share is within the table's limit.
bool can_continue(PyObject* m, const Session& s) {
    const staking::Account& a = s.account;
    return greater_equal(a.balance, staking::needed(m, s.initial_balance, s.max_loss, a.bet_amount)) &&
           less(a.balance, add(s.initial_balance, s.goal)) &&
           less_equal(staking::corner_share(m, a.bet_amount), s.max_corner);
}

// The spin bet on has been read: the staking plan moves, and the live flags with it. After a
// new high the wait count is due again; after a win below it the next bet repeats the last.
void resolve(PyObject* m, Session& s, PyObject* result) {
    if (contains(s.winning_numbers, result)) {
        if (staking::credit_win(m, s.account)) {
            s.scan = true;
            s.should_I_repeat = false;
        } else {
            s.should_I_repeat = true;
        }
    } else {
        staking::raise_level(s.account);
        s.should_I_repeat = false;
    }
    staking::restake(m, s.account, s.base_unit);
}

void play_pass(PyObject* m, Session& s) {
    const host::Table& at = s.at;
    Ref one = integer(1), zero = integer(0);
    if (truthy(host::wheelmate(m, names::can_I_bet, {at.casino, at.table}))) {
        append(s.spins, subtract(s.spin, one));
        append(s.balances, s.account.balance);
        if (!s.just_start && truthy(s.liveStats))
            update_chart(s.live_graph, s.spins, s.balances, staking::round2(m, s.account.bet_amount));
        if (greater(s.number, zero) && s.scan) {
            Ref scanner = lookup(m, names::scan_n_numbers);
            // The scanner takes the first-pass flag as the integer 1 or 0.
            Ref first_pass = integer(s.just_start ? 1 : 0);
            call(scanner, {at.casino, at.table, at.currency, s.account.balance, s.initial_balance, at.version, s.number,
                           first_pass});
            s.scan = false;
        }
        place_bet(m, s);
    }
    // Deducted on every pass, also when nothing was placed in it.
    staking::take_stake(m, s.account);
    host::sleep(m, 1);
    s.just_start = false;
    // Both answers true mean that the spin bet on has been played; otherwise the pass ends
    // without a spin and the stake stays deducted.
    if (!truthy(host::wheelmate(m, names::bet_time_closed, {at.casino, at.table}))) return;
    if (!truthy(host::wheelmate(m, names::can_I_bet, {at.casino, at.table}))) return;
    s.spin = add(s.spin, one);
    Ref result = host::wheelmate(m, names::result_check, {at.casino, at.table, one});
    resolve(m, s, result);
}

// The first rule that holds names the outcome.
const char* outcome(PyObject* m, const Session& s) {
    const staking::Account& a = s.account;
    if (greater_equal(a.balance, add(s.initial_balance, s.goal))) return "Won";
    if (less(a.balance, staking::needed(m, s.initial_balance, s.max_loss, a.bet_amount)) &&
        not_equal(a.balance, s.initial_balance))
        return "Lost";
    if (greater(staking::corner_share(m, a.bet_amount), s.max_corner)) return "Table Limit";
    return "Tied";
}

}  // namespace
}  // namespace tesselon::live

namespace tesselon {

Ref Tesselon_Strategy(PyObject* module, PyObject* const* args) {
    Ref number = settings_file::wait_count(module, args[7]);
    live::Session session = live::set_up(module, args, std::move(number));
    live::wait_for_light(module, session);
    live::open_chart(module, session);
    while (live::can_continue(module, session)) {
        wait_turn();
        live::play_pass(module, session);
    }
    Ref result = text(live::outcome(module, session));
    live::report(module, session, result);
    return Ref::borrow(Py_None);
}

}  // namespace tesselon
