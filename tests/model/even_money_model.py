"""The same goal before the same floor on an even-money bet, in plain Python: the reference of the
`Tesselon_odds.even_money` tests.

Balances are whole cents. Every balance a session can reach is a state; its chance of success,
its expected number of spins and its expected final balance solve one linear system each,
exactly, in `fractions.Fraction`s (Gauss-Jordan over the reachable states). Nothing here folds
runs of equal stakes into walks or uses a closed form: that is the module's business.
"""

import math
from dataclasses import dataclass
from fractions import Fraction

WIN = Fraction(18, 37)
LOSE = 1 - WIN


def cents(amount):
    """round(amount, 2) as a whole number of cents."""
    return round(Fraction(round(amount, 2)) * 100)


def limit_cents(max_stake):
    """The largest whole cent c whose amount c / 100 is at most max_stake."""
    c = math.floor(Fraction(max_stake) * 100)
    while (c + 1) / 100 <= max_stake:
        c += 1
    while c / 100 > max_stake:
        c -= 1
    return c


@dataclass(frozen=True)
class Table:
    initial: int
    target: int
    floor: int
    stake: int  # the flat stake
    limit: int


def table_of(base_unit, initial_balance, goal, max_loss, max_stake):
    initial = cents(initial_balance)
    return Table(initial, initial + cents(goal), initial - cents(max_loss), cents(6 * base_unit),
                 limit_cents(max_stake))


def bold_stake(table, balance):
    """The stake bold play places at `balance`, or None when the session is over."""
    if balance >= table.target or balance - table.floor < 1:
        return None
    return min(table.target - balance, balance - table.floor, table.limit)


def flat_stake(table, balance):
    fits = table.stake <= table.limit and balance - table.stake >= table.floor
    return table.stake if balance < table.target and fits else None


def _solve(rows, right):
    """Gauss-Jordan on sparse rows {column: coefficient} with right-hand sides `right`, exactly:
    the solution's first entry."""
    rows = [dict(row) for row in rows]
    right = list(right)
    where = {}  # column -> the row that pivots on it
    for r, row in enumerate(rows):
        for col, pivot_row in where.items():  # eliminate the columns already pivoted
            if col in row:
                factor = row[col]
                for j, x in rows[pivot_row].items():
                    row[j] = row.get(j, 0) - factor * x
                del row[col]
                right[r] -= factor * right[pivot_row]
        row = {j: x for j, x in row.items() if x != 0}
        col = min(row)
        head = row[col]
        row = {j: x / head for j, x in row.items()}
        right[r] /= head
        rows[r] = row
        for other in where.values():  # and this column from the rows before
            if col in rows[other]:
                factor = rows[other].pop(col)
                for j, x in row.items():
                    if j != col:
                        rows[other][j] = rows[other].get(j, 0) - factor * x
                right[other] -= factor * right[r]
        where[col] = r
    return right[where[0]]


@dataclass(frozen=True)
class Odds:
    success: Fraction
    expected_spins: Fraction
    expected_final: Fraction  # cents


def odds(table, stake_of):
    """Exact odds of the session from table.initial whose stake at a balance is stake_of(table, b)."""
    states, order = {}, [table.initial]
    states[table.initial] = 0
    for balance in order:
        stake = stake_of(table, balance)
        if stake is None:
            continue
        for nxt in (balance + stake, balance - stake):
            if nxt not in states:
                states[nxt] = len(order)
                order.append(nxt)
    rows, success, spins, final = [], [], [], []
    for balance in order:
        stake = stake_of(table, balance)
        row = {states[balance]: Fraction(1)}
        if stake is None:
            success.append(Fraction(balance >= table.target))
            spins.append(Fraction(0))
            final.append(Fraction(balance))
        else:
            row[states[balance + stake]] = row.get(states[balance + stake], 0) - WIN
            row[states[balance - stake]] = row.get(states[balance - stake], 0) - LOSE
            success.append(Fraction(0))
            spins.append(Fraction(1))
            final.append(Fraction(0))
        rows.append(row)
    return Odds(_solve(rows, success), _solve(rows, spins), _solve(rows, final))


def even_money(base_unit, initial_balance, goal, max_loss, max_stake):
    """{"bold_play": Odds, "flat": Odds} for the settings, and the table they make."""
    table = table_of(base_unit, initial_balance, goal, max_loss, max_stake)
    return table, {"bold_play": odds(table, bold_stake), "flat": odds(table, flat_stake)}


def play(table, stake_of, rng):
    """One session on a seeded generator: (reached the target, spins, final balance in cents).
    A spin is randint(0, 36); 18 of its numbers win."""
    balance, spins = table.initial, 0
    while (stake := stake_of(table, balance)) is not None:
        spins += 1
        balance += stake if rng.randint(0, 36) < 18 else -stake
    return balance >= table.target, spins, balance

