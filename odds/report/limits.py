"""The limits a player may leave out: a table's corner limit, and its limit on an even-money
stake. Left out, a limit is one that no stake of the session can reach."""

import math

# The largest amount the solver takes.
_LARGEST = 10 ** 12


def unlimited(chip, goal, stop_loss):
    """A limit no stake a session places can reach: max(goal, stop-loss, chip), in whole cents.

    A stake is placed only while it fits above the floor and the balance is below the goal, so
    every stake is less than goal + stop-loss, at most twice this limit: the corner's share of a
    six-corner stake (a sixth), a doubled stake's share (a third of the stake before it, which
    fitted), and a bold stake (at most half the way from the floor to the goal) all stay below it,
    and the first corner stake is the chip itself. Amounts the solver refuses are left out, so
    that its error names the amount given, not this limit."""
    given = [value for value in (goal, stop_loss, chip) if math.isfinite(value) and abs(value) <= _LARGEST]
    return max(round(max(given, default=1), 2), 1)
