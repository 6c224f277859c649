"""Where a replay's total result lies in its exact distribution: the total of n finished sessions
is the n-fold convolution of one session's final balance (live_profile's, less the bankroll);
checked against a plain enumeration of every sequence of results."""

import itertools
import json
import math
import random
from fractions import Fraction

import pytest

import Tesselon_odds
from support.report import REPLAY, run
from tesselon_odds_report import replay, totals


def enumerated(results, sessions, observed):
    """P(total <= observed) and the mid-percentile, from every sequence of `sessions` results, in
    exact rationals."""
    below = at = Fraction(0)
    for sequence in itertools.product(results, repeat=sessions):
        chance = math.prod((Fraction(p) for _, p in sequence), start=Fraction(1))
        total = sum(c for c, _ in sequence)
        if total < observed:
            below += chance
        elif total == observed:
            at += chance
    return float(below + at), float(below + at / 2)


LOPSIDED = [(-4200, 0.1), (-300, 0.35), (2100, 0.5), (2400, 0.05)]
STRATEGY = [(-4200, 0.0572), (-3900, 0.0468), (-3000, 0.0725), (-1500, 0.028), (2100, 0.49), (2400, 0.0357),
            (0, 0.0), (-600, 1 - 0.0572 - 0.0468 - 0.0725 - 0.028 - 0.49 - 0.0357)]

def convolved(results, sessions):
    """The total of `sessions` independent results, convolved plainly over the lattice."""
    dist = {0: 1.0}
    for _ in range(sessions):
        step = {}
        for total, p in dist.items():
            for c, q in results:
                step[total + c] = step.get(total + c, 0.0) + p * q
        dist = step
    return dist


def percentile(dist, observed):
    """P(total <= observed), and the same counting the observed total half."""
    below = math.fsum(p for t, p in dist.items() if t < observed)
    at = dist.get(observed, 0.0)
    return below + at, below + at / 2



@pytest.mark.parametrize("results, sessions, observed", [
    (LOPSIDED, 1, -300), (LOPSIDED, 1, -301), (LOPSIDED, 3, 1500), (LOPSIDED, 5, -1000), (LOPSIDED, 5, 4200),
    (LOPSIDED, 5, -10 ** 6), (LOPSIDED, 5, 10 ** 6), (LOPSIDED, 6, 1501), (STRATEGY, 4, 0), (STRATEGY, 5, -2700),
    ([(0, 1.0)], 3, 0), ([(-100, 0.5), (100, 0.5)], 7, 100), ([(7, 0.25), (-5, 0.75)], 6, -6),
])
def test_the_percentile_is_the_enumerations(results, sessions, observed):
    got = totals.total_percentile(results, sessions, observed)
    assert got == pytest.approx(enumerated(results, sessions, observed), abs=1e-15)


def test_many_sessions_keep_the_chances_exact():
    """200 sessions: against a plain convolution over the lattice, and a total of 0 sessions has none."""
    rng = random.Random(5)
    weights = [rng.random() for _ in range(9)]
    results = [(300 * k - 1500, w / sum(weights)) for k, w in enumerate(weights)]
    dist = convolved(results, 200)
    for observed in (-120_000, -30_000, 0, 30_001, 90_000):
        assert totals.total_percentile(results, 200, observed) == pytest.approx(percentile(dist, observed), abs=1e-12)
    assert totals.total_percentile(results, 0, 0) is None


def test_the_replays_total_lies_where_its_convolution_says(tmp_path):
    rng = random.Random(12)
    log = [rng.randint(0, 36) for _ in range(3000)]
    result = replay.replay(log, 1, 100, 20, 50, 2, 100)
    summary = result.summary
    finished = [s for s in result.sessions if s.finished]
    assert summary["finished"] == len(finished) >= 20
    final = Tesselon_odds.live_profile(1, 100, 20, 50, 100, 0)["final_balance"]
    results = [(round(100 * balance) - 10_000, chance) for balance, chance in final]
    dist = convolved(results, len(finished))
    observed = round(100 * sum(s.final_balance - 100 for s in finished))
    assert observed in dist
    below_or_at, mid = percentile(dist, observed)
    assert summary["total_percentile"] == pytest.approx(below_or_at, abs=1e-12)
    assert summary["total_mid_percentile"] == pytest.approx(mid, abs=1e-12)
    path = tmp_path / "spins.txt"
    path.write_text("\n".join(map(str, log)))
    code, out, _ = run(["replay", str(path), *REPLAY])
    assert code == 0
    assert (f"total change over the log: {summary['total_change']:.2f}; {len(finished)} sessions of a fair wheel "
            f"total at most this {100 * summary['total_percentile']:.2f}% of the time (mid-percentile, counting this "
            f"total half: {100 * summary['total_mid_percentile']:.2f}%)") in out.splitlines()
    data = json.loads(run(["replay", str(path), *REPLAY, "--json"])[1])
    assert data["summary"]["total_percentile"] == summary["total_percentile"]


def test_no_finished_session_has_no_percentile(tmp_path):
    path = tmp_path / "spins.txt"
    path.write_text("1\n2\n3\n")
    data = json.loads(run(["replay", str(path), *REPLAY, "--json"])[1])
    assert data["summary"]["finished"] == 0
    assert data["summary"]["total_percentile"] is None and data["summary"]["total_mid_percentile"] is None


def test_fair_logs_spread_their_percentiles_around_a_half():
    """On seeded fair logs the mid-percentile of the total behaves as a fair table's should: about
    uniform, so its mean over 30 logs lies within 3 standard errors of 1/2 (a total placed with
    the wrong start or scale lands near 0 or 1)."""
    mids = []
    for seed in range(30):
        rng = random.Random(1000 + seed)
        result = replay.replay([rng.randint(0, 36) for _ in range(2000)], 1, 100, 20, 50, 1, 100)
        mids.append(result.summary["total_mid_percentile"])
    assert abs(sum(mids) / len(mids) - 0.5) < 3 * math.sqrt(1 / 12 / len(mids))
    assert min(mids) < 0.25 and max(mids) > 0.75
