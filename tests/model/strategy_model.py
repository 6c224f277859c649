"""Reference model of the `Tesselon` strategy module, in plain Python.

The differential tests run it side by side with the C++ module, so it is
written for clarity: one step of the rules per statement, in the rules' order.
Like the C++ module it reaches the host modules, the standard modules, the
built-ins it calls by name (`print`, `open`) and its own entry points through
its globals at the moment of each call, so a test may rebind any of them on
one loaded copy (see `tests/model/load_model`).

The top level does what the extension module's initialisation does: the
imports in the same order, then the seven entry points in the same order.
The underscored names are private helpers of the model only.
"""

import Wheelmate
import time
import random
import Live_Graph
import os
import json
from datetime import datetime

# The build sets the sender address of the summary e-mail; the model reads the
# same setting once, when it is loaded.
_FROM_ADDR = os.environ.get("TESSELON_FROM_ADDR", "support@tesselon.example")

# The six corners, in the order the bet set lists them.
_BET_SET = (2, 3, 5, 6, 7, 8, 10, 11, 14, 15, 17, 18, 20, 21, 23, 24, 26, 27, 29, 30, 31, 32, 34, 35)

# Corner ids (the lowest number of each corner) in the order a composed bet visits them.
_CORNERS = (2, 7, 14, 20, 26, 31)

_INF = float("inf")


def read_data_from_file(file_path):
    """The decoded settings record, or None when the file holds zero bytes."""
    if os.stat(file_path).st_size == 0:
        return None
    with open(file_path, "r") as file:
        return json.load(file)


def process_data(data):
    """The raw value under `wait`, exactly as decoded (None when absent)."""
    return data.get("wait")


def _counted(numbers, result, categories):
    """The miss run after one more result: emptied by a hit, one longer by a miss."""
    if result in categories:
        return []
    numbers.append(result)
    return numbers


def scan_n_numbers(casino, table, currency, balance, initial_balance, version, scan_times, just_start):
    """Wait on the table until the last `scan_times` results all missed the bet set."""
    categories = list(_BET_SET)
    numbers = []
    Wheelmate.save_last_results(casino, table)
    while True:
        Wheelmate.can_I_bet(casino, table)
        difference = Wheelmate.is_there_a_difference(casino, table)
        if casino == "Stake_us" and difference:
            Wheelmate.save_last_results(casino, table)

        if just_start == True and casino != "Stake_us":
            # First pass: the table's recent history may already hold the run.
            for i in range(1, scan_times + 1):
                result = Wheelmate.result_check(casino, table, i)
                if result in categories:
                    numbers = []
                    break
                numbers.append(result)
            just_start = False
        elif casino == "Stake_us":
            if just_start == True:
                numbers = _counted(numbers, Wheelmate.result_check(casino, table, 1), categories)
                just_start = False
            elif difference:
                numbers = _counted(numbers, Wheelmate.result_check(casino, table, 1), categories)
        else:
            numbers = _counted(numbers, Wheelmate.result_check(casino, table, 1), categories)

        # Checked before any click, so the caller still has the open betting window.
        if len(numbers) == scan_times:
            return None

        if casino != "Stake_us":
            base_units_available = Wheelmate.get_base_units(casino, table, currency)
            Wheelmate.click_at_base_unit(casino, table, currency, min(base_units_available),
                                         balance, initial_balance, version)
            Wheelmate.click_on_black(casino, table)
            time.sleep(0.1)
            Wheelmate.click_at_undo(casino, table, balance, initial_balance)

        Wheelmate.bet_time_closed(casino, table)


def _wait_count_from_settings():
    """Read the wait count from the host's settings file, consuming the record."""
    folder_path = os.path.join(os.getenv("APPDATA"), "Parlaywise_Roulette")
    os.makedirs(folder_path, exist_ok=True)
    file_path = os.path.join(folder_path, "form_data.txt")
    data = read_data_from_file(file_path)
    # Empty the file at once so each record is consumed once; a record found
    # by the polling below stays in the file.
    open(file_path, "w").close()
    # Compared by equality, not identity, as the host's own code does.
    while data == None:
        # Sleeping through the namespace's `time` lets the host write the file meanwhile.
        time.sleep(0.05)
        data = read_data_from_file(file_path)
    raw = process_data(data)
    if raw == False or raw == " " or raw == "" or raw == None:
        return 0
    return int(raw)


def _place_bet(casino, table, currency, level, should_I_repeat, bet_amount, balance,
               initial_balance, version):
    """Put the bet of `level` on the table; answers the new `should_I_repeat`."""
    if level == 1:
        unit_counts_dict = Wheelmate.find_best_combination(casino, table, currency,
                                                           round(bet_amount / 6, 2), version)
        for square in _CORNERS:
            for base_unit_1, count in unit_counts_dict.items():
                Wheelmate.click_at_base_unit(casino, table, currency, base_unit_1, balance,
                                             initial_balance, version)
                for _ in range(count):
                    Wheelmate.click_on_square(casino, table, square)
                    time.sleep(0.01)
        return should_I_repeat
    if should_I_repeat:
        # The table re-places the previous spin's bet from its own memory.
        Wheelmate.click_at_repeat(casino, table, initial_balance, version)
        time.sleep(0.05)
        return False
    Wheelmate.click_at_repeat(casino, table, initial_balance, version)
    time.sleep(0.05)
    Wheelmate.click_at_double(casino, table, initial_balance, version)
    time.sleep(0.05)
    return should_I_repeat


def _report(casino, table, currency, base_unit, initial_balance, goal, to_addr, liveStats,
            live_graph, spins, balances, spin, balance, result, start):
    """Close the session: last chart point, duration, date, storage, e-mail, chart hand-over."""
    spins.append(spin - 1)
    balances.append(balance)
    if liveStats:
        live_graph.update_graph("Tesselon", spins, balances, 0)
        live_graph.keep_alive()
    end = time.time()
    total_time = Wheelmate.format_time(int(end - start))
    current_date = datetime.now().date()
    formatted_date = current_date.strftime("%d/%m/%Y")
    Wheelmate.save_balance(spins)
    Wheelmate.save_balance(balances)
    Wheelmate.save_data([formatted_date, casino, "Tesselon", base_unit, initial_balance, goal,
                         balance, result, total_time])
    Wheelmate.send_email(casino, table, to_addr, result, currency, base_unit, initial_balance,
                         balance, goal, total_time, "Tesselon", from_addr=_FROM_ADDR)
    if liveStats:
        live_graph.run()


def Tesselon_Strategy(casino, table, currency, base_unit, initial_balance, goal, max_loss, number,
                      to_addr, version, liveStats):
    """Play one live session on the table and report it; returns None."""
    if number == 0:
        number = _wait_count_from_settings()

    start = time.time()
    initial_balance = round(initial_balance, 2)
    last_balance = initial_balance
    balance = initial_balance
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    max_bets = Wheelmate.max_bets(casino, table)
    max_corner = max_bets[3]
    level = 1
    bet_amount = round(6 * base_unit, 2)
    should_I_repeat = False
    winning_numbers = list(_BET_SET)
    scan = True
    just_start = True
    spin = 1
    spins = []
    balances = []

    mute_called = False
    message_told = False
    while Wheelmate.is_light(casino, table):
        if not mute_called:
            Wheelmate.mute(casino, table)
            mute_called = True
        if not message_told:
            Wheelmate.speak_message()
            time.sleep(7)
            Wheelmate.speak_message()
            message_told = True

    live_graph = None
    if liveStats:
        live_graph = Live_Graph.LiveGraph("Live Stats", "Tesselon", "assets/Wheelmate_logo.ico",
                                          initial_balance)
        live_graph.update_graph("Tesselon", [0], [initial_balance], 0)
        live_graph.keep_alive()

    while (balance >= (initial_balance - max_loss) + round(bet_amount, 2)
           and balance < initial_balance + goal
           and round(bet_amount / 6, 2) <= max_corner):
        if Wheelmate.can_I_bet(casino, table):
            spins.append(spin - 1)
            balances.append(balance)
            if not just_start and liveStats:
                live_graph.update_graph("Tesselon", spins, balances, round(bet_amount, 2))
                live_graph.keep_alive()
            if number > 0 and scan:
                # The scanner takes the first-pass flag as the integer 1 or 0.
                scan_n_numbers(casino, table, currency, balance, initial_balance, version, number,
                               1 if just_start else 0)
                scan = False
            should_I_repeat = _place_bet(casino, table, currency, level, should_I_repeat,
                                         bet_amount, balance, initial_balance, version)

        # Deducted on every pass, also when nothing was placed this pass.
        balance = balance - round(bet_amount, 2)
        balance = round(balance, 2)
        time.sleep(1)
        just_start = False

        if not Wheelmate.bet_time_closed(casino, table):
            continue
        if not Wheelmate.can_I_bet(casino, table):
            continue

        spin = spin + 1
        result = Wheelmate.result_check(casino, table, 1)
        if result in winning_numbers:
            balance = balance + 9 * round(bet_amount / 6, 2)
            balance = round(balance, 2)
            if balance >= round(last_balance, 2):
                last_balance = round(balance, 2)
                level = 1
                scan = True
                should_I_repeat = False
            else:
                should_I_repeat = True
        else:
            level = level + 1
            should_I_repeat = False
        bet_amount = round(2 ** (level - 1) * 6 * base_unit, 2)

    if balance >= initial_balance + goal:
        result = "Won"
    elif balance < (initial_balance - max_loss) + round(bet_amount, 2) and balance != initial_balance:
        result = "Lost"
    elif round(bet_amount / 6, 2) > max_corner:
        result = "Table Limit"
    else:
        result = "Tied"

    _report(casino, table, currency, base_unit, initial_balance, goal, to_addr, liveStats,
            live_graph, spins, balances, spin, balance, result, start)
    return None


def _infinite(x):
    # Only a float can be infinite without code of its own type answering the question.
    return type(x) is float and (x == _INF or x == -_INF)


def _refuse_endless_session(base_unit, initial_balance, max_loss):
    """Raise ValueError for settings under which a session that spins would not end: an infinite
    bankroll or stop-loss, a base unit of zero or less.  Only ints, floats and bools are checked,
    whose comparisons are the interpreter's own; of any other type the rules are played."""
    if _infinite(initial_balance):
        raise ValueError(f"initial_balance must be a finite amount, not {initial_balance!r}")
    if _infinite(max_loss):
        raise ValueError(f"max_loss must be a finite amount, not {max_loss!r}")
    if type(base_unit) in (int, float, bool) and base_unit <= 0:
        raise ValueError(f"base_unit must be positive, not {base_unit!r}")


def _settle(balance, last_balance, level, bet_amount, won):
    """The staking plan after a spin's result, the stake already deducted: (balance, last_balance, level)."""
    if won:
        balance = balance + 9 * round(bet_amount / 6, 2)
        balance = round(balance, 2)
        if balance >= round(last_balance, 2):
            last_balance = round(balance, 2)
            level = 1
    else:
        level = level + 1
    return balance, last_balance, level


def Tesselon_Simulator(base_unit, initial_balance, goal, max_loss):
    """Play one session against random spins; "yes" when it ends at or above the goal."""
    initial_balance = round(initial_balance, 2)
    last_balance = initial_balance
    balance = initial_balance
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    level = 1
    bet_amount = round(6 * base_unit, 2)
    winning_numbers = list(_BET_SET)

    settings_checked = False
    while balance >= (initial_balance - max_loss) + round(bet_amount, 2):
        if not settings_checked:
            # A spin is about to be played: refuse settings under which the session never ends.
            _refuse_endless_session(base_unit, initial_balance, max_loss)
            settings_checked = True
        balance = balance - round(bet_amount, 2)
        balance = round(balance, 2)
        result = random.randint(0, 36)
        balance, last_balance, level = _settle(balance, last_balance, level, bet_amount,
                                               result in winning_numbers)
        bet_amount = round(2 ** (level - 1) * 6 * base_unit, 2)

    if balance >= initial_balance + goal:
        return "yes"
    return "no"


def _success_estimate(base_unit, initial_balance, goal, max_loss):
    """Percentage of 1000 simulated sessions that answered "yes" (prints nothing)."""
    result = 0
    repetition = 1000
    for _ in range(repetition):
        if Tesselon_Simulator(base_unit, initial_balance, goal, max_loss) == "yes":
            result = result + 1
    return round(result * 100 / repetition, 2)


def Tesselon_Percentage(base_unit, initial_balance, goal, max_loss):
    """Estimated chance, in percent, that a session with these settings reaches the goal."""
    print("Please wait while calculating the probability ...")
    return _success_estimate(base_unit, initial_balance, goal, max_loss)


def Tesselon_Optimal_Base_Unit(casino, table, currency, initial_balance, goal, max_loss):
    """The table's chip value with the best estimate, and that estimate."""
    print("Please wait while calculating the optimal base unit ...")
    percentages = []
    base_units = Wheelmate.get_base_units(casino, table, currency)
    for base_unit in base_units:
        if base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss:
            percentages.append(_success_estimate(base_unit, initial_balance, goal, max_loss))
        else:
            percentages.append(0.0)
    max_percentage = max(percentages)
    index = percentages.index(max_percentage)
    return (base_units[index], max_percentage)
