"""Exact odds of the strategy's sessions, in plain Python: the reference of the `Tesselon_odds` tests.

Probabilities are `fractions.Fraction`s; balances are the very numbers the
rules produce (the rules' own expressions on ints and floats, with the
builtin `round`), so the double arithmetic is followed, ties and all.

A session's state is (balance, last_balance, level).  A state with level 1
and the balance at the high-water mark is a *head*: whatever happened before,
the session goes on from there alike.  From a head, every path either stops
or reaches a head again, and in between (level, balance) only grows (a loss
raises the level, a win below the mark raises the balance), so one forward
sweep in that order gives an excursion's exact exits.  An excursion may come
back to its own head (loss, then a win at level 2); that is a geometric
repetition, divided out.  Heads are then settled in increasing order of their
mark, since a mark never falls.

The simulated session has no goal stop, so its marks are unbounded: heads
above `max_mark` are left unresolved, and their mass bounds what the
truncation leaves out.  The live loop stops at the goal, so its chain is
finite and solved exactly.

An int and a float of equal value are one state here: amounts stay far below
2**53, where every operation with a float operand converts the int exactly.
"""

import heapq
import math
from dataclasses import dataclass
from decimal import Decimal, localcontext
from fractions import Fraction

from model import load_model

# The bet set and the staking plan are the strategy model's; a spin lands on one of 37 numbers.
_STRATEGY = load_model()
_WIN = Fraction(len(_STRATEGY._BET_SET), 37)
_LOSS = 1 - _WIN

REPETITION = 1000  # sessions per estimate


# ---------------------------------------------------------------- the rules' steps

def rounded_settings(initial_balance, goal, max_loss):
    """The amounts as a session holds them after its set-up."""
    initial_balance = round(initial_balance, 2)
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    return initial_balance, goal, max_loss


def stake(base_unit, level):
    return round(2 ** (level - 1) * 6 * base_unit, 2)


def fits_above_floor(balance, initial_balance, max_loss, bet_amount):
    return balance >= (initial_balance - max_loss) + round(bet_amount, 2)


def spin(base_unit, balance, last_balance, level, won):
    """One spin of the staking plan from (balance, last_balance, level)."""
    bet_amount = stake(base_unit, level)
    balance = balance - round(bet_amount, 2)
    balance = round(balance, 2)
    return _STRATEGY._settle(balance, last_balance, level, bet_amount, won)


# ---------------------------------------------------------------- the chain

@dataclass
class Solved:
    """Mass of each stop state (balance, level), and the expectations up to the heads left open."""
    stops: dict
    open_heads: dict
    spins: Fraction
    wagered: Fraction


def _excursion(base_unit, mark, plays):
    """From the head at `mark`: mass of every head reached, of every stop, expected spins and wagered."""
    heads, stops = {}, {}
    spins = wagered = Fraction(0)
    front = {(1, mark): Fraction(1)}
    queue = [(1, mark)]
    while queue:
        key = heapq.heappop(queue)
        mass = front.pop(key)
        level, balance = key
        bet_amount = stake(base_unit, level)
        if not plays(balance, bet_amount):
            stops[key] = stops.get(key, 0) + mass
            continue
        spins += mass
        wagered += mass * Fraction(round(bet_amount, 2))
        for won, chance in ((True, _WIN), (False, _LOSS)):
            balance_after, last_balance, level_after = spin(base_unit, balance, mark, level, won)
            if level_after == 1 and balance_after == last_balance:
                heads[balance_after] = heads.get(balance_after, 0) + mass * chance
                continue
            after = (level_after, balance_after)
            assert last_balance == mark and after > key, f"no progress from {key} to {after}"
            if after not in front:
                heapq.heappush(queue, after)
            front[after] = front.get(after, 0) + mass * chance
    return heads, stops, spins, wagered


def _solve(base_unit, initial_balance, plays, max_mark):
    heads = {initial_balance: Fraction(1)}
    stops = {}
    spins = wagered = Fraction(0)
    while heads and min(heads) <= max_mark:
        mark = min(heads)
        mass = heads.pop(mark)
        reached, stopped, excursion_spins, excursion_wagered = _excursion(base_unit, mark, plays)
        # Coming back to the same head starts the same excursion again.
        mass /= 1 - reached.pop(mark, 0)
        for head, chance in reached.items():
            assert head > mark
            heads[head] = heads.get(head, 0) + mass * chance
        for state, chance in stopped.items():
            stops[state] = stops.get(state, 0) + mass * chance
        spins += mass * excursion_spins
        wagered += mass * excursion_wagered
    return Solved(stops, heads, spins, wagered)


# ---------------------------------------------------------------- the simulated session

@dataclass
class Interval:
    lo: Fraction
    hi: Fraction

    def __contains__(self, value):
        return self.lo <= value <= self.hi

    @property
    def width(self):
        return self.hi - self.lo


@dataclass
class SimulatorOdds:
    success: Interval
    expected_spins: Interval
    expected_wagered: Interval
    expected_final_balance: Interval


def simulator_odds(base_unit, initial_balance, goal, max_loss, max_mark):
    """Bounds on what one `Tesselon_Simulator` session offers, heads above `max_mark` left open.

    Success: the open mass may go either way.  Expectations: what is spent
    before an open head counts exactly; from an open head at mark M the
    session ends somewhere between the floor (less a cent of rounding) and M
    on average, and with a fair-to-the-house spin netting -stake/37 on
    average (Wald) it then wagers 37 * (M - final balance) on average, at
    least one first-level stake a spin.
    """
    initial_balance, goal, max_loss = rounded_settings(initial_balance, goal, max_loss)

    def plays(balance, bet_amount):
        return fits_above_floor(balance, initial_balance, max_loss, bet_amount)

    solved = _solve(base_unit, initial_balance, plays, max_mark)
    yes = sum((mass for (_, balance), mass in solved.stops.items() if balance >= initial_balance + goal),
              Fraction(0))
    final = sum((mass * Fraction(balance) for (_, balance), mass in solved.stops.items()), Fraction(0))
    open_mass = sum(solved.open_heads.values(), Fraction(0))
    lowest_end = Fraction(initial_balance - max_loss) - Fraction(1, 100)
    open_top = sum((mass * Fraction(mark) for mark, mass in solved.open_heads.items()), Fraction(0))
    open_wagered = 37 * (open_top - open_mass * lowest_end)
    return SimulatorOdds(
        success=Interval(yes, yes + open_mass),
        expected_spins=Interval(solved.spins, solved.spins + open_wagered / Fraction(stake(base_unit, 1))),
        expected_wagered=Interval(solved.wagered, solved.wagered + open_wagered),
        expected_final_balance=Interval(final + open_mass * lowest_end, final + open_top),
    )


# ---------------------------------------------------------------- the live loop

def live_outcomes(base_unit, initial_balance, goal, max_loss, max_corner):
    """Exact chances of the four outcome words, expected spins and expected loss of a live session
    in which every pass places its bet and reads its spin."""
    initial_balance, goal, max_loss = rounded_settings(initial_balance, goal, max_loss)

    def plays(balance, bet_amount):
        return (fits_above_floor(balance, initial_balance, max_loss, bet_amount)
                and balance < initial_balance + goal
                and round(bet_amount / 6, 2) <= max_corner)

    solved = _solve(base_unit, initial_balance, plays, math.inf)
    assert not solved.open_heads
    chances = dict.fromkeys(("Won", "Lost", "Table Limit", "Tied"), Fraction(0))
    final = Fraction(0)
    for (level, balance), mass in solved.stops.items():
        bet_amount = stake(base_unit, level)
        if balance >= initial_balance + goal:
            word = "Won"
        elif not fits_above_floor(balance, initial_balance, max_loss, bet_amount) and balance != initial_balance:
            word = "Lost"
        elif round(bet_amount / 6, 2) > max_corner:
            word = "Table Limit"
        else:
            word = "Tied"
        chances[word] += mass
        final += mass * Fraction(balance)
    expected_loss = Fraction(initial_balance) - final
    # Every spin nets -stake/37 on average; exactly so in cents, here up to the doubles' binary fractions.
    assert abs(expected_loss - solved.wagered / 37) < Fraction(1, 10**9)
    return {**chances, "expected_spins": solved.spins, "expected_loss": expected_loss}


# ---------------------------------------------------------------- estimates and the chip search
# Chances of estimates are products over a thousand sessions: exact Fractions of them are numbers of a
# hundred thousand digits, so they are carried at 50 significant digits, far beyond any comparison made.

DIGITS = 50


def _decimal(chance):
    chance = Fraction(chance)
    return Decimal(chance.numerator) / Decimal(chance.denominator)


def _power(x, k):
    return x ** k if k else Decimal(1)  # Decimal leaves 0 ** 0 undefined


def estimate_distribution(success):
    """{estimate in percent, as `Tesselon_Percentage` returns it: its chance} for a success chance."""
    with localcontext(prec=DIGITS):
        p = _decimal(success)
        return {round(k * 100 / REPETITION, 2):
                math.comb(REPETITION, k) * _power(p, k) * _power(1 - p, REPETITION - k)
                for k in range(REPETITION + 1)}


def estimate_range(success):
    """The central range of the estimates holding at least 95%: the largest low with at most 2.5%
    below it, and the smallest high with at most 2.5% above it."""
    distribution = estimate_distribution(success)
    tail = Decimal("0.025")

    def last_within_tail(values):
        outside, last = 0, None
        with localcontext(prec=DIGITS):
            for value in values:
                if outside <= tail:
                    last = value
                outside += distribution[value]
        return last

    return last_within_tail(sorted(distribution)), last_within_tail(sorted(distribution, reverse=True))


def search_picks(chips, successes, initial_balance, goal, max_loss):
    """Chance that the chip search returns each chip, each admitted chip's estimate an independent
    draw of its 1000 sessions, excluded chips scoring 0.0, the first of equal highest winning."""
    drawn = [estimate_distribution(success) if base_unit <= goal and base_unit <= initial_balance
             and base_unit <= max_loss else {0.0: Decimal(1)}
             for base_unit, success in zip(chips, successes)]
    grid = sorted(set().union(*drawn))
    picks = []
    with localcontext(prec=DIGITS):
        below, up_to = [], []  # per chip and grid value: chance of an estimate under it, and up to it
        for distribution in drawn:
            under, b, u = Decimal(0), {}, {}
            for value in grid:
                b[value] = under
                under += distribution.get(value, 0)
                u[value] = under
            below.append(b)
            up_to.append(u)
        for i, distribution in enumerate(drawn):
            pick = Decimal(0)
            for value, chance in distribution.items():
                for j in range(len(drawn)):
                    if j != i:
                        chance *= (below if j < i else up_to)[j][value]
                pick += chance
            picks.append(pick)
    return picks
