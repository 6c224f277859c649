"""The exact distribution of the total of independent sessions' results, and where an observed
total lies in it.

The total of n sessions is the n-fold convolution of one session's distribution. Results are
whole cents on a lattice (for the strategy, steps of three chips), so the convolution runs on
that lattice: as one big multiplication of numbers whose digits, in slots of fixed width, hold
the chances as fixed-point integers of 10**-DIGITS (the Kronecker substitution). The decimal
module multiplies such numbers by a number-theoretic transform, in time about linear in their
length: pure Python, no NumPy. Each product is
rounded back to DIGITS decimals: every chance is off by at most n * (its slots) * 10**-DIGITS,
far below what a percentile shows.
"""

import decimal
import math

DIGITS = 30
_ONE = 10 ** DIGITS


def _multiply(a, b):
    """The convolution of the fixed-point sequences `a` and `b`, rounded back to DIGITS decimals."""
    width = 2 * DIGITS + len(str(min(len(a), len(b)))) + 1  # a slot holds any sum of products
    text_a = "".join(f"{x:0{width}d}" for x in reversed(a))
    text_b = "".join(f"{x:0{width}d}" for x in reversed(b))
    context = decimal.Context(prec=len(text_a) + len(text_b) + 1, Emax=decimal.MAX_EMAX, Emin=decimal.MIN_EMIN)
    product = f"{context.multiply(decimal.Decimal(text_a), decimal.Decimal(text_b)):f}"
    length = len(a) + len(b) - 1
    product = product.rjust(length * width, "0")
    end = len(product)
    half = _ONE // 2
    return [(int(product[end - (i + 1) * width:end - i * width]) + half) // _ONE for i in range(length)]


def _trimmed(start, values):
    """(start, values) without the zeros at either end (chances below 10**-DIGITS)."""
    first = next((i for i, x in enumerate(values) if x), len(values))
    last = len(values) - next((i for i, x in enumerate(reversed(values)) if x), len(values))
    return start + first, values[first:last]


def total_percentile(results, sessions, observed):
    """Where the total `observed` of `sessions` independent results lies in its exact distribution,
    each result's distribution `results` ([(result in cents, chance)], chances summing to 1):
    (P(total <= observed), the mid-percentile P(total < observed) + P(total == observed) / 2).

    The total lives on a lattice, so that a single total can carry much of the chance: the
    mid-percentile splits the observed total's own chance in two, and a fair table puts it
    about evenly around 1/2. None for no session."""
    if sessions <= 0:
        return None
    cents = [round(result) for result, _ in results]
    lowest = min(cents)
    step = math.gcd(*(c - lowest for c in cents)) or 1
    one = [0] * ((max(cents) - lowest) // step + 1)
    for c, (_, chance) in zip(cents, results):
        one[(c - lowest) // step] += round(decimal.Decimal(chance) * _ONE)
    # Binary powering: the distribution of 1, 2, 4, ... sessions, multiplied into the total's.
    total, power, left = (0, [_ONE]), _trimmed(0, one), sessions
    while True:
        if left & 1:
            total = _trimmed(total[0] + power[0], _multiply(total[1], power[1]))
        left >>= 1
        if not left:
            break
        power = _trimmed(2 * power[0], _multiply(power[1], power[1]))
    start, values = total
    mass = sum(values)
    # The observed total's place on the lattice (a total off the lattice lies between two places).
    place = (round(observed) - sessions * lowest) / step - start
    below = sum(values[:max(0, min(len(values), math.ceil(place)))])
    at = values[int(place)] if place == int(place) and 0 <= place < len(values) else 0
    return (below + at) / mass, (below + at / 2) / mass
