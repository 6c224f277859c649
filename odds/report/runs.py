"""Exact distributions of runs in a fair log.

A fair log is a sequence of independent spins, so each of the indicators an audit looks at is a
sequence of independent Bernoulli trials: "the spin missed the bet set" with chance 13/37, and
"the spin repeats the number before it" with chance 1/37 (whatever the earlier spins were, the next
one equals the last with chance 1/37, so these indicators are independent too; a run of L identical
numbers is a run of L - 1 such repeats).  Here "success" is the event whose runs are counted and
`r` its chance.

Everything is computed from sums and products of non-negative numbers, so small chances keep their
relative precision instead of being lost in 1 - (something close to 1).  The functions take ints
and floats, and also `fractions.Fraction` for exact answers on small cases.
"""

import math

# Below this expected number of runs, the union bound is the chance to within this relative error.
_TINY = 1e-13


def _power_of_chain(n, r, length, one):
    """(chance that no run reaches `length` in `n` trials, chance that one does).

    A chain on the length of the current run, with one absorbing state for "a run has reached
    `length`", raised to the n-th power by repeated squaring: about log2(n) products of
    (length + 1)-square matrices of non-negative entries.
    """
    size = length + 1
    miss = one - r
    step = [[0 * one] * size for _ in range(size)]
    for state in range(length):
        step[state][0] = miss
        step[state][state + 1] = r
    step[length][length] = one
    if isinstance(one, float):
        import numpy as np  # only the float path needs it; exact answers stay in pure Python

        power, vector = np.array(step), np.zeros(size)
        vector[0] = 1.0
        while n:
            if n & 1:
                vector = vector @ power
            n >>= 1
            if n:
                power = power @ power
        return float(vector[:length].sum()), float(vector[length])
    vector = [one] + [0 * one] * length
    power = step
    while n:
        if n & 1:
            vector = [sum(vector[i] * power[i][j] for i in range(size)) for j in range(size)]
        n >>= 1
        if n:
            power = [[sum(row[k] * power[k][j] for k in range(size)) for j in range(size)] for row in power]
    return sum(vector[:length]), vector[length]


def expected_runs_at_least(n, r, length):
    """The expected number of runs of at least `length` successes in `n` trials."""
    if length > n:
        return 0 * r
    if length <= 0:
        raise ValueError("a run is at least 1 long")
    # A run of at least `length` starts at 0, or after a failure at any of the n - length later starts.
    return r ** length * (1 + (n - length) * (1 - r))


def longest_run_chances(n, r, length):
    """(chance that no run of successes in `n` trials of chance `r` reaches `length`, chance that one does)."""
    zero, one = 0 * r, 1 + 0 * r
    if length <= 0:
        return zero, one
    if length > n or r == 0:
        return one, zero
    if r == 1:
        return zero, one
    if isinstance(r, float):
        # Runs of at least `length` never overlap or touch, so the chance lies between the expected
        # count E and E - E**2: for a tiny E, E itself, without a matrix as large as the run.
        logged = length * math.log(r) + math.log1p((n - length) * (1 - r))
        if logged < math.log(_TINY):
            tail = math.exp(logged)
            return 1.0 - tail, tail
    return _power_of_chain(n, r, length, one)


def longest_run_tail(n, r, length):
    """The chance that `n` independent trials of chance `r` hold a run of at least `length` successes."""
    return longest_run_chances(n, r, length)[1]


def shortest_rare_run(n, r, threshold):
    """The shortest run length whose chance anywhere in `n` trials is below `threshold`."""
    length = 1
    while longest_run_tail(n, r, length) >= threshold:
        length += 1
    return length


def run_count_moments(n, r, length):
    """Mean and variance of the number of runs of exactly `length` successes in `n` trials.

    A run of exactly k starting at i is k successes bounded by failures (or the ends of the log).
    Two such runs can only be k + 1 or more apart; exactly k + 1 apart they share their boundary
    failure, further apart they are independent.  The chance of a start is r**k times s at each end
    that is not the log's end (s = 1 - r), which leaves closed sums over the distances.
    """
    k, s = length, 1 - r
    if k <= 0:
        raise ValueError("a run is at least 1 long")
    if k > n:
        return 0 * r, 0 * r
    last = n - k  # starts run from 0 to last
    a = r ** k
    if last == 0:
        return a, a * (1 - a)
    mean = a * (2 * s + (last - 1) * s * s)
    squares = a * a * (2 * s * s + (last - 1) * s ** 4)

    def pairs_at(distance):
        """Sum of the start chances' products over the pairs of starts `distance` apart."""
        if distance == last:
            return a * a * s * s
        return a * a * (2 * s ** 3 + (last - 1 - distance) * s ** 4)

    close = sum(pairs_at(d) for d in range(1, min(k, last) + 1))
    touching = pairs_at(k + 1) if k + 1 <= last else 0 * r
    variance = mean - squares - 2 * close + 2 * (1 / s - 1) * touching
    return mean, variance


def expected_run_counts(n, r, longest):
    """The expected number of runs of exactly 1, 2, ..., `longest` successes in `n` trials."""
    return [run_count_moments(n, r, k)[0] for k in range(1, longest + 1)]
