"""Stand-in for the host's table automation module: one simulated single-zero
roulette table that a person, the demo or the tests can play the strategy on.

The table runs on ``clock``. By default the clock is accelerated: a sleep moves
virtual time on at once, so a long session plays in moments; with
``configure(real_time=True)`` it is the wall clock. Every table operation first
brings the table up to the clock's time, so spins that fell due while the
caller slept are drawn and settled in order before the operation acts.

Each spin is a cycle: a betting window open for ``bet_seconds``, then the ball
is drawn as the window closes, the chips are settled, and betting stays closed
for ``spin_seconds``. Money is kept in integer cents so that chip sums never
drift; amounts come in as the caller's numbers and go out as floats.

The ``casino`` and ``table`` arguments name the table on a real host; this
stand-in has one table and accepts any names.
"""

import collections
import json
import math
import operator
import os
import random
import tempfile
import time as _time

CORNERS = (2, 7, 14, 20, 26, 31)
RED = frozenset({1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36})
BLACK = frozenset(range(1, 37)) - RED
CORNER_PAYS = 8  # to 1
BLACK_PAYS = 1   # to 1
DEFAULT_CHIPS = (0.05, 0.1, 0.5, 1, 2.5, 5, 25)
SHOWN_RESULTS = 20        # numbers on the table's history strip, also pre-drawn at start
LAST_CALL_SECONDS = 2.0   # a window this close to its end is not offered for new bets
SPEECH = "Please wait, the session starts as soon as the table is ready."


def _cents(amount):
    return round(amount * 100)


def _money(cents):
    return cents / 100


def corner_numbers(corner_id):
    """The four numbers of the corner whose lowest number is ``corner_id``."""
    return (corner_id, corner_id + 1, corner_id + 3, corner_id + 4)


def _returned(spot, cents, number):
    """What a chip brings back when the ball lands on ``number``: stake plus winnings, or nothing."""
    if spot == "black":
        return cents * (1 + BLACK_PAYS) if number in BLACK else 0
    return cents * (1 + CORNER_PAYS) if number in corner_numbers(spot) else 0


def _compose(target, chips):
    """Fewest chips (cents) making up the largest amount not above ``target`` cents.

    Returns {chip: count}, largest chip first. Exact whenever the chips allow it,
    also for chip sets where taking the largest chip first would get stuck.
    """
    step = math.gcd(*chips)
    units = sorted((chip // step for chip in chips), reverse=True)
    top, goal = units[0], target // step
    # Above top*top units every amount can be made and a fewest-chip composition
    # always holds a top chip (any top smaller chips contain a subset summing to a
    # multiple of top), so the bulk is taken directly and the search stays bounded.
    bulk = max(0, -(-(goal - top * top) // top))
    rest = goal - bulk * top
    fewest = [0] + [None] * rest
    for amount in range(1, rest + 1):
        options = [fewest[amount - u] for u in units if u <= amount and fewest[amount - u] is not None]
        fewest[amount] = min(options) + 1 if options else None
    counts = dict.fromkeys(units, 0)
    counts[top] += bulk
    amount = next(a for a in range(rest, -1, -1) if fewest[a] is not None)
    while amount:
        unit = next(u for u in units if u <= amount and fewest[amount - u] == fewest[amount] - 1)
        counts[unit] += 1
        amount -= unit
    return {unit * step: count for unit, count in counts.items() if count}


class Clock:
    """The table's time source; the demo hands it to the strategy in place of ``time``."""

    def __init__(self):
        self.reset(real_time=False)

    def reset(self, real_time):
        self.real_time = real_time
        self._now = _time.time()

    def time(self):
        return _time.time() if self.real_time else self._now

    def sleep(self, seconds):
        if seconds < 0:
            raise ValueError("sleep length must be non-negative")
        if self.real_time:
            _time.sleep(seconds)
        else:
            self._now += seconds

    def sleep_until(self, moment):
        # Landing on the moment itself, not on now + (moment - now), keeps the
        # table's window boundaries exact under float rounding.
        if self.real_time:
            while (left := moment - _time.time()) > 0:
                _time.sleep(left)
        else:
            self._now = max(self._now, moment)


clock = Clock()


class _Table:
    """State of the simulated table; one instance per ``configure``."""

    def __init__(self, seed, chips, corner_limit, balance, light_calls, data_dir,
                 bet_seconds, spin_seconds, on_spin):
        self.chips = list(DEFAULT_CHIPS if chips is None else chips)
        self.chip_by_cents = {_cents(chip): chip for chip in self.chips}
        if not self.chips or len(self.chip_by_cents) != len(self.chips) or min(self.chip_by_cents) <= 0:
            raise ValueError("chips must be distinct positive amounts of whole cents")
        if bet_seconds <= 0 or spin_seconds < 0 or light_calls < 0:
            raise ValueError("bet_seconds must be positive, spin_seconds and light_calls non-negative")
        self.rng = random.Random(seed)
        self.selected = min(self.chip_by_cents)  # a real table starts with its smallest chip picked
        self.corner_limit = _cents(corner_limit)
        self.balance = _cents(balance)
        self.light_left = light_calls
        self.data_dir = data_dir or os.environ.get("WHEELMATE_DATA_DIR") or os.path.join(
            tempfile.gettempdir(), "wheelmate")
        self.bet_seconds, self.spin_seconds = bet_seconds, spin_seconds
        self.last_call = min(LAST_CALL_SECONDS, bet_seconds / 4)
        self.on_spin = on_spin
        self.scripted = collections.deque()
        self.replaying = False   # a replayed log has no random draws after it
        self.history = [self.rng.randint(0, 36) for _ in range(SHOWN_RESULTS)]
        self.recorded = None
        self.bets = []           # (spot, cents) in placement order; spot is a corner id or "black"
        self.previous_bets = []
        self.spins_played = 0
        self.open_at = clock.time()
        self.close_at = self.open_at + bet_seconds

    # --- time -----------------------------------------------------------------

    def catch_up(self):
        """Play every spin whose window has closed by now."""
        while clock.time() >= self.close_at:
            # The next window is set first, so a failing on_spin callback cannot replay the spin.
            self.open_at = self.close_at + self.spin_seconds
            self.close_at = self.open_at + self.bet_seconds
            self.spin()

    def spin(self):
        if self.scripted:
            number = self.scripted.popleft()
        elif self.replaying:
            raise LogEnded(f"the replayed log ended after {self.spins_played} spins")
        else:
            number = self.rng.randint(0, 36)
        staked = sum(cents for _, cents in self.bets)
        self.balance += sum(_returned(spot, cents, number) for spot, cents in self.bets)
        self.history.append(number)
        self.previous_bets, self.bets = self.bets, []
        self.spins_played += 1
        if self.on_spin is not None:
            self.on_spin(self.spins_played, number, _money(staked), _money(self.balance))

    def wait_for_window(self):
        while True:
            self.catch_up()
            now = clock.time()
            if now >= self.open_at and self.close_at - now >= self.last_call:
                return
            clock.sleep_until(self.open_at if now < self.open_at else self.close_at + self.spin_seconds)

    def wait_for_close(self):
        self.catch_up()
        if clock.time() >= self.open_at:
            clock.sleep_until(self.close_at)
            self.catch_up()

    # --- chips ----------------------------------------------------------------

    def limits(self):
        """Maximum stakes by bet kind, index 3 the corner: the maximum grows with the numbers covered."""
        corner = self.corner_limit
        return [corner // 4, corner // 2, corner * 3 // 4, corner, corner * 3 // 2, corner * 3, corner * 6]

    def limit_for(self, spot):
        return self.limits()[6 if spot == "black" else 3]

    def require_open(self):
        self.catch_up()
        if clock.time() < self.open_at:
            raise RuntimeError("betting is closed")

    def place(self, chips):
        """Put all ``chips`` on the table or, as a real table would, refuse them all."""
        self.require_open()
        total = sum(cents for _, cents in chips)
        if total > self.balance:
            raise RuntimeError(f"insufficient balance: {_money(self.balance)} for a bet of {_money(total)}")
        for spot in {spot for spot, _ in chips}:
            on_spot = sum(cents for s, cents in self.bets + chips if s == spot)
            if on_spot > self.limit_for(spot):
                raise RuntimeError(f"table limit {_money(self.limit_for(spot))} exceeded on {spot}")
        self.balance -= total
        self.bets.extend(chips)

    def undo(self):
        self.require_open()
        if self.bets:
            self.balance += self.bets.pop()[1]

    def shown(self):
        return tuple(self.history[-SHOWN_RESULTS:])

    def append_record(self, file_name, record):
        os.makedirs(self.data_dir, exist_ok=True)
        with open(os.path.join(self.data_dir, file_name), "a", encoding="utf-8") as file:
            file.write(json.dumps(record, default=str) + "\n")


class LogEnded(Exception):
    """The replayed log holds no number for the spin that has fallen due: the table stops there."""


_table = None


# --- control API for the demo and the tests ---------------------------------------

def configure(seed=None, chips=None, corner_limit=500, balance=100, light_calls=0, data_dir=None,
              real_time=False, bet_seconds=15, spin_seconds=5, on_spin=None):
    """Reset the clock and set up a fresh table; the first betting window opens now.

    The clock object is reset in place, so a module that was handed ``clock``
    before keeps using the table's time.
    """
    global _table
    clock.reset(real_time)
    _table = _Table(seed, chips, corner_limit, balance, light_calls, data_dir,
                    bet_seconds, spin_seconds, on_spin)


def table_balance():
    _table.catch_up()
    return _money(_table.balance)


def history():
    """All numbers drawn, oldest first (the last is what ``result_check(..., 1)`` reads)."""
    _table.catch_up()
    return list(_table.history)


def _numbers(numbers):
    numbers = [operator.index(n) for n in numbers]
    if any(not 0 <= n <= 36 for n in numbers):
        raise ValueError("a roulette number is 0 to 36")
    return numbers


def script_spins(numbers):
    """Make the next spins land on ``numbers``, in order; random draws resume afterwards."""
    _table.scripted.extend(_numbers(numbers))


def replay_log(numbers, shown=()):
    """Replay a recorded log on the table: ``shown`` (oldest first) becomes the history strip, the
    next spins land on ``numbers`` in order, and once they are used up the spin that falls due
    raises LogEnded from whatever table operation brought it due, instead of a random draw."""
    numbers, shown = _numbers(numbers), _numbers(shown)
    _table.catch_up()
    _table.history = shown
    _table.scripted = collections.deque(numbers)
    _table.replaying = True


def bets_on_table():
    """The chips lying on the table, in placement order, as (spot, amount)."""
    _table.catch_up()
    return [(spot, _money(cents)) for spot, cents in _table.bets]


def data_dir():
    return _table.data_dir


# --- host operations ---------------------------------------------------------------

def save_last_results(casino, table):
    _table.catch_up()
    _table.recorded = _table.shown()


def is_there_a_difference(casino, table):
    _table.catch_up()
    return _table.shown() != _table.recorded


def can_I_bet(casino, table):
    _table.wait_for_window()
    return True


def bet_time_closed(casino, table):
    _table.wait_for_close()
    return True


def result_check(casino, table, i):
    _table.catch_up()
    i = operator.index(i)
    if not 1 <= i <= len(_table.history):
        raise IndexError(f"the table has no result number {i}")
    return _table.history[-i]


def get_base_units(casino, table, currency):
    return list(_table.chips)


def click_at_base_unit(casino, table, currency, base_unit, balance, initial_balance, version):
    cents = _cents(base_unit)
    if cents not in _table.chip_by_cents:
        raise ValueError(f"the table offers no chip of {base_unit}")
    _table.selected = cents


def click_on_black(casino, table):
    _table.place([("black", _table.selected)])


def click_on_square(casino, table, corner_id):
    if corner_id not in CORNERS:
        raise ValueError(f"no corner is clicked by {corner_id!r}")
    _table.place([(corner_id, _table.selected)])


def click_at_undo(casino, table, balance, initial_balance):
    _table.undo()


def click_at_repeat(casino, table, initial_balance, version):
    _table.place(list(_table.previous_bets))


def click_at_double(casino, table, initial_balance, version):
    _table.place(list(_table.bets))


def find_best_combination(casino, table, currency, amount, version):
    cents = _cents(amount)
    if cents < 0:
        raise ValueError("a stake cannot be negative")
    composition = _compose(cents, list(_table.chip_by_cents))
    return {_table.chip_by_cents[chip]: count for chip, count in composition.items()}


def max_bets(casino, table):
    return [_money(limit) for limit in _table.limits()]


def is_light(casino, table):
    if _table.light_left > 0:
        _table.light_left -= 1
        return True
    return False


def mute(casino, table):
    print(f"[Wheelmate] {casino} {table}: table sound muted")


def speak_message():
    print(f"[Wheelmate says] {SPEECH}")


def format_time(seconds):
    minutes, secs = divmod(int(seconds), 60)
    hours, minutes = divmod(minutes, 60)
    return f"{hours}:{minutes:02d}:{secs:02d}"


def save_balance(values):
    _table.append_record("balances.jsonl", list(values))


def save_data(record):
    _table.append_record("sessions.jsonl", list(record))


def send_email(casino, table, to_addr, result, currency, base_unit, initial_balance, balance, goal,
               total_time, strategy_name, *, from_addr):
    # Nothing leaves the machine: the message goes to the outbox file for a person to read.
    _table.append_record("outbox.jsonl", {
        "from_addr": from_addr, "to_addr": to_addr, "casino": casino, "table": table,
        "result": result, "currency": currency, "base_unit": base_unit,
        "initial_balance": initial_balance, "balance": balance, "goal": goal,
        "total_time": total_time, "strategy": strategy_name,
    })


configure()
