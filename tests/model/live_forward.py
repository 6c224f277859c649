"""A live session played forward one table spin at a time, over every state at once: the plain
reference for `Tesselon_odds.live_profile`.

The session is the live loop when every pass places its bet and reads its spin, with the
amounts rounded as the loop rounds them (Python floats and round(x, 2)). A state is the
balance, the high-water mark, the level, where the wait stands and the largest stake placed so
far; each spin moves every state's mass at once. Waiting: the first wait is over at once when
the `wait` spins before the session all missed, otherwise it counts spins until `wait` misses
in a row; the same after every new high (equal included) that does not end the session.
"""

from collections import defaultdict

BETTING = -1  # the wait's place in a state: betting, or the misses in a row counted so far


def play(base_unit, initial_balance, goal, max_loss, max_corner, wait, *, left=1e-14, max_spins=100_000):
    """The sessions' ends: {(outcome, final balance, table spins, largest stake): chance}, the
    stake 0 when no bet is placed. Plays until less than `left` of the mass is still playing
    (or `max_spins`); answers the ends and that mass."""
    p, q = 24 / 37, 13 / 37
    initial = round(initial_balance, 2)
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    floor = initial - max_loss

    def stake(level):
        return round(2 ** (level - 1) * 6 * base_unit, 2)

    def plays(balance, level):
        b = stake(level)
        return balance >= floor + round(b, 2) and balance < initial + goal and round(b / 6, 2) <= max_corner

    def outcome(balance, level):
        b = stake(level)
        if balance >= initial + goal:
            return "Won"
        if balance < floor + round(b, 2) and balance != initial:
            return "Lost"
        if round(b / 6, 2) > max_corner:
            return "Table Limit"
        return "Tied"

    ended = defaultdict(float)
    if not plays(initial, 1):
        ended[(outcome(initial, 1), initial, 0, 0)] = 1.0
        return dict(ended), 0.0
    states = defaultdict(float)  # (balance, high, level, wait place, largest stake)
    if wait == 0:
        states[(initial, initial, 1, BETTING, 0)] = 1.0
    else:
        states[(initial, initial, 1, BETTING, 0)] += q ** wait
        states[(initial, initial, 1, 0, 0)] += 1.0 - q ** wait
    spins = 0
    while states and spins < max_spins and sum(states.values()) >= left:
        spins += 1
        after = defaultdict(float)
        for (balance, high, level, place, largest), mass in states.items():
            if place != BETTING:  # a spin waited out
                misses = place + 1
                after[(balance, high, level, BETTING if misses == wait else misses, largest)] += mass * q
                after[(balance, high, level, 0, largest)] += mass * p
                continue
            b = stake(level)
            placed = max(largest, b)
            lost = round(balance - round(b, 2), 2)
            won = round(lost + 9 * round(b / 6, 2), 2)
            for new, chance, win in ((won, p, True), (lost, q, False)):
                new_high, new_level, waits = high, level + 1, False
                if win:
                    new_level = level
                    if new >= round(high, 2):
                        new_high, new_level, waits = round(new, 2), 1, wait > 0
                if plays(new, new_level):
                    after[(new, new_high, new_level, 0 if waits else BETTING, placed)] += mass * chance
                else:
                    ended[(outcome(new, new_level), new, spins, placed)] += mass * chance
        states = after
    return dict(ended), sum(states.values())


def marginals(ended):
    """{outcome: chance}, {final balance: chance}, {table spins: chance}, {largest stake: chance}."""
    parts = [defaultdict(float) for _ in range(4)]
    for key, mass in ended.items():
        for part, value in zip(parts, key):
            part[value] += mass
    return [dict(part) for part in parts]


def quantile(distribution, level):
    """The least n with P(count <= n) >= level, and how close P(count <= n - 1) and P(count <= n)
    come to the level."""
    total = 0
    for n in sorted(distribution):
        below = total
        total += distribution[n]
        if total >= level:
            return n, min(total - level, level - below)
    raise ValueError("the distribution does not reach the level")
