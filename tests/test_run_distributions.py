"""The exact distributions of runs in a fair log, against brute-force enumeration in exact
rationals and against seeded simulation."""

import itertools
import math
from fractions import Fraction

import numpy as np
import pytest

from tesselon_odds_report import runs

CHANCES = [Fraction(13, 37), Fraction(1, 37), Fraction(1, 2), Fraction(24, 37)]


def enumerate_runs(n, r):
    """Every sequence of n trials with its chance: (chance, lengths of its runs of successes)."""
    for trials in itertools.product((0, 1), repeat=n):
        chance = Fraction(1)
        for success in trials:
            chance *= r if success else 1 - r
        lengths, current = [], 0
        for success in trials + (0,):
            if success:
                current += 1
            elif current:
                lengths.append(current)
                current = 0
        yield chance, lengths


@pytest.mark.parametrize("r", CHANCES, ids=str)
@pytest.mark.parametrize("n", [1, 2, 3, 5, 8, 11])
def test_longest_run_and_run_counts_equal_enumeration(n, r):
    sequences = list(enumerate_runs(n, r))
    for length in range(1, n + 2):
        exact = sum(chance for chance, lengths in sequences if lengths and max(lengths) >= length)
        below, tail = runs.longest_run_chances(n, r, length)
        assert (below, tail) == (1 - exact, exact)
        assert runs.longest_run_tail(n, float(r), length) == pytest.approx(float(exact), rel=1e-13, abs=1e-300)
        assert runs.longest_run_chances(n, float(r), length)[0] == pytest.approx(float(1 - exact), rel=1e-13)
        assert runs.expected_runs_at_least(n, r, length) == sum(
            chance * sum(1 for k in lengths if k >= length) for chance, lengths in sequences)
    for k in range(1, n + 1):
        mean = sum(chance * lengths.count(k) for chance, lengths in sequences)
        square = sum(chance * lengths.count(k) ** 2 for chance, lengths in sequences)
        assert runs.run_count_moments(n, r, k) == (mean, square - mean * mean)
        assert runs.run_count_moments(n, float(r), k) == pytest.approx((float(mean), float(square - mean ** 2)),
                                                                        rel=1e-11, abs=1e-15)
    assert runs.expected_run_counts(n, r, n) == [runs.run_count_moments(n, r, k)[0] for k in range(1, n + 1)]


@pytest.mark.parametrize("n, r, length", [
    (1_000_000, 13 / 37, 44), (1_000_000, 13 / 37, 60), (999_999, 1 / 37, 9), (748_115, 1 / 37, 7), (10, 0.5, 40),
])
def test_tiny_chances_keep_their_precision(n, r, length):
    """Where a run is so rare that the expected count E is below 1e-13, the chance is E to within
    E**2; else the chain's products of non-negative numbers keep every digit."""
    tail = runs.longest_run_tail(n, r, length)
    exact = runs.longest_run_tail(n, Fraction(r), length) if n <= 1000 or length > n else None
    expected = runs.expected_runs_at_least(n, r, length)
    if exact is not None:
        assert tail == pytest.approx(float(exact), rel=1e-12, abs=0)
    else:
        assert expected * (1 - expected) <= tail * (1 + 1e-12) and tail <= expected * (1 + 1e-12)
        # The chain agrees where it applies: one length shorter is solved by the matrix.
        shorter = runs._power_of_chain(n, r, length - 1, 1.0)[1]
        assert 0 < shorter and tail < shorter


def test_the_issue_log_of_748116_spins():
    """Eight identical numbers in a row anywhere in 748,116 fair spins: about 8e-6."""
    assert runs.longest_run_tail(748_115, 1 / 37, 7) == pytest.approx(7.67e-6, rel=1e-3)
    assert runs.shortest_rare_run(999_999, 1 / 37, 1e-4) == 7


def test_runs_of_misses_agree_with_simulation():
    """100,000 seeded logs of 300 spins: the longest miss run's distribution, and the mean and
    variance of the count of runs of each length, within 4.5 standard errors of the exact values."""
    rng = np.random.default_rng(20240611)
    logs, n, r = 100_000, 300, 13 / 37
    misses = rng.random((logs, n)) < r
    edges = np.diff(np.concatenate([np.zeros((logs, 1), np.int8), misses.astype(np.int8),
                                    np.zeros((logs, 1), np.int8)], axis=1), axis=1)
    rows, starts = np.nonzero(edges == 1)
    lengths = np.nonzero(edges == -1)[1] - starts
    longest = np.zeros(logs, dtype=np.int64)
    np.maximum.at(longest, rows, lengths)
    for length in range(3, 12):
        p = runs.longest_run_tail(n, r, length)
        seen = np.mean(longest >= length)
        assert abs(seen - p) <= 4.5 * math.sqrt(p * (1 - p) / logs) + 1e-12, (length, seen, p)
    for k in range(1, 9):
        counts = np.bincount(rows[lengths == k], minlength=logs)
        mean, variance = runs.run_count_moments(n, r, k)
        assert abs(counts.mean() - mean) <= 4.5 * math.sqrt(variance / logs), k
        assert counts.var(ddof=1) == pytest.approx(variance, rel=4.5 * math.sqrt(2 / logs) * 3), k


def test_repeated_numbers_are_runs_of_independent_repeats():
    """In fair spins, "this spin equals the last" is a Bernoulli(1/37) trial independent of the
    others: the longest run of one number in 60 spins has the chain's distribution."""
    rng = np.random.default_rng(7)
    logs, n = 400_000, 60
    spins = rng.integers(0, 37, size=(logs, n))
    same = spins[:, 1:] == spins[:, :-1]
    two = same[:, 1:] & same[:, :-1]
    for length, hits in ((2, same.any(axis=1)), (3, two.any(axis=1))):
        p = runs.longest_run_tail(n - 1, 1 / 37, length - 1)
        assert abs(hits.mean() - p) <= 4.5 * math.sqrt(p * (1 - p) / logs), (length, hits.mean(), p)
