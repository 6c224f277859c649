"""`Tesselon_odds.live_profile` against a plain forward pass over table spins (model/live_forward.py),
against `live_outcomes`, and against live `Tesselon_Strategy` sessions on the simulated table."""

import collections
import inspect
import json
import math
import os
import re

import pytest

import Tesselon
import Tesselon_odds
import Wheelmate
from model import live_forward
from support import children

OUTCOMES = ("Won", "Lost", "Table Limit", "Tied")
LEVELS = {"50": 0.5, "90": 0.9, "99": 0.99}
Z_999 = 3.2905  # two-sided 99.9%

# (base_unit, initial_balance, goal, max_loss, max_corner, wait)
SMALL = [
    pytest.param((1, 100, 20, 50, 5, 2), id="the issue's session"),
    pytest.param((1, 20, 5, 10, 4, 0), id="no wait"),
    pytest.param((1, 20, 5, 10, 4, 3), id="wait 3"),
    pytest.param((0.5, 30, 6, 12.5, 2, 1), id="table limit, wait 1"),
    pytest.param((1, 100, 100, 50, 1000, 1), id="tied on the initial balance"),
    pytest.param((2.5, 50.07, 10.01, 30, 5, 2), id="amounts off the lattice"),
    pytest.param((0.35, 20.43, 3.3, 9.99, 1.4, 2), id="float chip"),
    pytest.param((1, 100, 1, 50, 1, 4), id="won or table limit on the first spin"),
    # Its 99% point lies past four times its mean: the series is lengthened.
    pytest.param((1, 100, 1, 50, 1, 6), id="a wait longer than the session"),
]


@pytest.fixture(scope="module")
def forward():
    """The forward pass's marginals of a setting, and those of its bets (the table spins of the
    same session without waiting)."""
    solved = {}

    def solve(setting):
        if setting not in solved:
            ended, left = live_forward.play(*setting)
            assert left < 1e-13
            outcomes, finals, spins, largest = live_forward.marginals(ended)
            bets = live_forward.marginals(live_forward.play(*setting[:5], 0)[0])[2]
            solved[setting] = outcomes, finals, spins, largest, bets
        return solved[setting]
    return solve


def mean(distribution):
    return math.fsum(n * p for n, p in distribution.items())


def variance(distribution):
    m = mean(distribution)
    return math.fsum((n - m) ** 2 * p for n, p in distribution.items())


@pytest.mark.parametrize("setting", SMALL)
def test_each_distribution_is_the_forward_pass(forward, setting):
    outcomes, finals, spins, largest, bets = forward(setting)
    profile = Tesselon_odds.live_profile(*setting)
    assert profile["outcomes"] == pytest.approx({word: outcomes.get(word, 0.0) for word in OUTCOMES}, abs=1e-12)
    # The balances are the very doubles the loop holds.
    assert [balance for balance, _ in profile["final_balance"]] == sorted(finals)
    assert all(type(balance) is float for balance, _ in profile["final_balance"])
    assert [chance for _, chance in profile["final_balance"]] == pytest.approx(
        [finals[balance] for balance in sorted(finals)], abs=1e-12)
    assert math.fsum(chance for _, chance in profile["final_balance"]) == pytest.approx(1, abs=1e-12)
    initial = round(setting[1], 2)
    assert profile["expected_loss"] == pytest.approx(initial - mean(finals), rel=1e-9, abs=1e-12)
    for key, distribution in (("bets", bets), ("table_spins", spins)):
        assert profile[f"expected_{key}"] == pytest.approx(mean(distribution), rel=1e-9, abs=1e-12)
        quantiles = profile[f"{key}_quantiles"]
        assert list(quantiles) == list(LEVELS) and all(type(n) is int for n in quantiles.values())
        for name, level in LEVELS.items():
            n, margin = live_forward.quantile(distribution, level)
            assert margin > 1e-9  # the forward pass itself tells them apart
            assert quantiles[name] == n, (key, name)
    assert profile["unresolved_quantiles"] == []
    assert 0 < profile["quantile_error_bound"] < 1e-9
    placed = sorted(stake for stake in largest if stake > 0)
    assert [stake for stake, _ in profile["largest_stake"]] == placed
    at_least = [math.fsum(p for stake, p in largest.items() if stake >= s) for s in placed]
    assert [chance for _, chance in profile["largest_stake"]] == pytest.approx(at_least, abs=1e-12)


@pytest.mark.parametrize("setting", [
    (1, 100, 20, 50, 5), (0.5, 100, 20, 50, 100), (5, 100, 20, 50, 100), (0.05, 100, 20, 50, 100),
    (1, 100, 100, 50, 1000), (0.35, 20.43, 3.3, 9.99, 1.4), (1, 1000, 200, 500, 100), (2.5, 100, 20, 50, 10),
])
@pytest.mark.parametrize("wait", [0, 2])
def test_chances_and_means_are_those_of_live_outcomes(setting, wait):
    """Outcome chances bit for bit or within a few ulps; the means within rounding."""
    profile = Tesselon_odds.live_profile(*setting, wait)
    outcomes = Tesselon_odds.live_outcomes(*setting)
    for word in OUTCOMES:
        assert math.isclose(profile["outcomes"][word], outcomes[word], rel_tol=1e-14, abs_tol=1e-16), word
    assert profile["expected_bets"] == pytest.approx(outcomes["expected_spins"], rel=1e-12)
    assert profile["expected_loss"] == pytest.approx(outcomes["expected_loss"], rel=1e-12, abs=1e-12)
    if wait == 0:
        assert profile["table_spins_quantiles"] == profile["bets_quantiles"]
        assert profile["expected_table_spins"] == profile["expected_bets"]


def test_the_wait_adds_its_mean_once_a_drawdown():
    """A wait of w misses in a row lasts (1 - q**w) / (p q**w) spins on average, the first
    (1 - q**w) times that: a chip that reaches the goal in one win waits once, or twice after a
    return to the start."""
    p, q = 24 / 37, 13 / 37
    profile = Tesselon_odds.live_profile(1, 100, 1, 50, 1, 3)  # level 1 only: one bet, won or over
    assert profile["expected_bets"] == 1
    mean_wait = (1 - q**3) / (p * q**3)
    assert profile["expected_table_spins"] == pytest.approx(1 + (1 - q**3) * mean_wait, rel=1e-12)
    assert profile["largest_stake"] == [[6.0, 1.0]]


@pytest.mark.parametrize("setting, word", [
    ((1, 100, 20, 5, 100, 2), "Tied"),  # the first stake does not fit above the floor
    ((1, 100, 20, 50, 0.5, 2), "Table Limit"),  # the first share is above the corner limit
    ((1, 100, 0, 50, 100, 2), "Won"),  # the goal is reached before the first bet
    ((1, 100.004, -3, 50, 100, 1), "Won"),
])
def test_a_session_without_a_bet(setting, word):
    profile = Tesselon_odds.live_profile(*setting)
    assert profile["outcomes"] == {w: float(w == word) for w in OUTCOMES}
    assert profile["final_balance"] == [[round(setting[1], 2), 1.0]]
    assert profile["expected_bets"] == profile["expected_table_spins"] == 0
    assert profile["bets_quantiles"] == profile["table_spins_quantiles"] == {"50": 0, "90": 0, "99": 0}
    assert profile["largest_stake"] == []
    assert profile["expected_loss"] == 0


@pytest.mark.parametrize("base_unit", [0.5, 1, 2.5, 5])
def test_the_player_chips_at_the_usual_amounts(base_unit):
    """Quantiles in order, the stakes doubling, the chances of the largest stake falling."""
    profile = Tesselon_odds.live_profile(base_unit, 100, 20, 50, 100, 2)
    for key in ("bets", "table_spins"):
        q = profile[f"{key}_quantiles"]
        assert q["50"] <= q["90"] <= q["99"]
        assert q["50"] <= 3 * profile[f"expected_{key}"]
    stakes = profile["largest_stake"]
    assert stakes[0] == [6 * base_unit, 1.0]
    assert all(b[0] == 2 * a[0] and b[1] < a[1] for a, b in zip(stakes, stakes[1:]))
    assert profile["expected_table_spins"] > profile["expected_bets"]


def test_arguments_bind_as_the_other_solves():
    assert list(inspect.signature(Tesselon_odds.live_profile).parameters) == [
        "base_unit", "initial_balance", "goal", "max_loss", "max_corner", "wait"]
    by_keyword = Tesselon_odds.live_profile(wait=2, max_corner=5, max_loss=50, goal=20, initial_balance=100,
                                            base_unit=1)
    assert by_keyword == Tesselon_odds.live_profile(1, 100, 20, 50, 5, 2)
    assert Tesselon_odds.live_profile(1, 100, 20, 50, wait=2, max_corner=5) == by_keyword
    for call, message in [
        (lambda: Tesselon_odds.live_profile(1, 100, 20, 50, 5), "takes exactly 6 positional arguments (5 given)"),
        (lambda: Tesselon_odds.live_profile(1, 100, 20, 50, max_corner=5), "required positional argument: 'wait'"),
        (lambda: Tesselon_odds.live_profile(1, 100, 20, 50, 5, 2, wait=2), "multiple values for argument 'wait'"),
        (lambda: Tesselon_odds.live_profile(1, 100, 20, 50, 5, 2, spins=2), "unexpected keyword argument 'spins'"),
    ]:
        with pytest.raises(TypeError) as raised:
            call()
        assert message in str(raised.value)


@pytest.mark.parametrize("amounts", [
    (None, 100, 20, 50, 5), (1, True, 20, 50, 5), (1, 100, float("nan"), 50, 5), (1, 100, 20, 1e13, 5),
    (1, 100, 20, 50, "5"), (1, 100, 20, 50, float("inf")), (0.001, 100, 20, 50, 5), (-1, 100, 20, 50, 5),
    (0.333, 100, 20, 50, 5),
])
def test_bad_amounts_are_refused_as_live_outcomes_refuses_them(amounts):
    with pytest.raises((TypeError, ValueError)) as expected:
        Tesselon_odds.live_outcomes(*amounts)
    with pytest.raises(expected.type) as raised:
        Tesselon_odds.live_profile(*amounts, 2)
    assert str(raised.value) == str(expected.value)


@pytest.mark.parametrize("wait, error, message", [
    (2.0, TypeError, "wait must be an int, not float"),
    (True, TypeError, "wait must be an int, not bool"),
    ("2", TypeError, "wait must be an int, not str"),
    (-1, ValueError, "wait must be from 0 to 100 misses in a row, not -1"),
    (101, ValueError, "wait must be from 0 to 100 misses in a row, not 101"),
    (2**70, ValueError, "wait must be from 0 to 100 misses in a row, not 1180591620717411303424"),
])
def test_bad_waits_are_refused(wait, error, message):
    with pytest.raises(error, match=re.escape(message)):
        Tesselon_odds.live_profile(1, 100, 20, 50, 5, wait)


LENGTH = r"lasts about (?P<bets>[\d,.]+) bets? \((?P<spins>[\d,.e+]+) table spins with the waits\) on average"
# A shorter wait: "no wait", "a wait of at most 1 miss", "a wait of at most 3 misses".
WAIT = r"(?:no wait|a wait of at most (?:1 miss|\d+ misses))"
INSTEAD = (rf"(chip (?P<chip>[\d.]+) or more can be(, or (?P<wait>{WAIT}))?"
           rf"|(?P<only_wait>{WAIT}) can be)")


@pytest.mark.slow
@pytest.mark.parametrize("setting, why", [
    ((0.01, 1000, 200, 500, 100, 2), rf"{LENGTH}: too long to work out the spread of its length exactly here"),
    ((5, 100, 20, 50, 5, 30), rf"{LENGTH}: too long to work out the spread of its length exactly here"),
    ((0.01, 10000, 200, 5000, 100, 2), r"has too many balances between its stop-loss and its goal to follow exactly "
                                       r"here"),
])
def test_a_session_beyond_reach_says_what_can_be(setting, why):
    """The refusal names a larger chip or a shorter wait, and each one it names is answered."""
    with pytest.raises(ValueError) as refused:
        Tesselon_odds.live_profile(*setting)
    message = str(refused.value)
    found = re.fullmatch(rf"a session with chip {setting[0]} at these amounts {why}; {INSTEAD}"
                         r"(; live_outcomes gives its chances and averages)?", message)
    assert found, message
    named = found.groupdict()
    if named.get("bets"):  # the length was worked out: it is the session's
        outcomes = Tesselon_odds.live_outcomes(*setting[:5])
        assert float(named["bets"].replace(",", "")) == pytest.approx(outcomes["expected_spins"], rel=0.05)
    alternatives = []
    if named["chip"]:
        assert float(named["chip"]) > setting[0]
        alternatives.append((float(named["chip"]), *setting[1:]))
    for wait in (named["wait"], named["only_wait"]):
        if wait:
            misses = 0 if wait == "no wait" else int(re.search(r"\d+", wait).group())
            assert misses < setting[5]
            alternatives.append((*setting[:5], misses))
    assert alternatives
    for alternative in alternatives:
        profile = Tesselon_odds.live_profile(*alternative)
        # A wait of a dozen misses: millions of table spins, each with a chance below the
        # rounding bound, so its 99% point may be told unresolved; the bets never are.
        assert not [q for q in profile["unresolved_quantiles"] if q.startswith("bets")]
        assert profile["table_spins_quantiles"]["99"] >= profile["expected_table_spins"]


# ---------------------------------------------------------------- live sessions on the table

Session = collections.namedtuple("Session", "outcome balance table_spins bets largest at_once waits")


@pytest.fixture
def sessions(tmp_path, monkeypatch):
    monkeypatch.setattr(Tesselon, "time", Wheelmate.clock)
    monkeypatch.setenv("APPDATA", str(tmp_path / "appdata"))

    def play(count, base_unit, initial_balance, goal, max_loss, max_corner, wait):
        """`count` sessions on freshly seeded tables, each as a Session: its outcome word and
        final balance, its table spins, bets and largest stake, whether it bet on the first
        spin, and the spins it waited after each new high."""
        data = tmp_path / f"data-{wait}"
        played = []
        for seed in range(count):
            spins = []  # (what lay on the corners, the table's balance after it)

            def on_spin(n, number, staked, balance, spins=spins):
                spins.append((staked, balance))
            Wheelmate.configure(seed=seed, balance=10 * initial_balance, data_dir=str(data),
                                corner_limit=max_corner, on_spin=on_spin)
            Tesselon.Tesselon_Strategy("Demo", "table 1", "EUR", base_unit, initial_balance, goal, max_loss, wait,
                                       "player@example.com", "1.0", False)
            bets = [i for i, (staked, _) in enumerate(spins) if staked > 0]
            high, waits = 10 * initial_balance, []
            for i, following in zip(bets, bets[1:]):
                if spins[i][1] >= high:  # the account is the table's: a new high, equal included
                    high = spins[i][1]
                    waits.append(following - i - 1)
            played.append((len(spins), len(bets), max(staked for staked, _ in spins), bets[0] == 0, waits))
        records = [json.loads(line) for line in (data / "sessions.jsonl").read_text().splitlines()]
        return [Session(record[7], record[6], *counts) for record, counts in zip(records, played, strict=True)]

    return play


def within(share, p, count):
    return abs(share - p) <= Z_999 * math.sqrt(p * (1 - p) / count) + 1e-12


@pytest.mark.parametrize("setting", [
    pytest.param((1, 30, 9, 15, 4, 2), id="wait 2"),
    pytest.param((1, 40, 10, 30, 2, 1), id="table limit, wait 1"),
])
def test_live_sessions_on_the_table_fall_within_the_profile(forward, sessions, setting):
    """Outcome shares, the share of each final balance and of each largest stake, the mean bets
    and table spins (their spread from the forward pass) and the shares at most each quantile
    inside their 99.9% intervals; and the waits as the profile counts them."""
    count = 2000
    played = sessions(count, *setting)
    profile = Tesselon_odds.live_profile(*setting)
    for word, p in profile["outcomes"].items():
        assert within(sum(1 for s in played if s.outcome == word) / count, p, count), word
    finals = dict(profile["final_balance"])
    assert {s.balance for s in played} <= set(finals)
    for balance, p in finals.items():
        assert within(sum(1 for s in played if s.balance == balance) / count, p, count), balance
    for stake, p in profile["largest_stake"]:
        assert within(sum(1 for s in played if s.largest >= stake) / count, p, count), stake
    assert max(s.largest for s in played) <= profile["largest_stake"][-1][0]
    _, _, spins, _, bets = forward(setting)
    for key, distribution in (("bets", bets), ("table_spins", spins)):
        counts = [getattr(s, key) for s in played]
        average = sum(counts) / count
        assert abs(average - profile[f"expected_{key}"]) <= Z_999 * math.sqrt(variance(distribution) / count), key
        for n in profile[f"{key}_quantiles"].values():
            p = math.fsum(chance for m, chance in distribution.items() if m <= n)
            assert within(sum(1 for c in counts if c <= n) / count, p, count), (key, n)
    # The first wait is over at once when the spins before the session all missed; every later
    # one counts from the spin after the new high: W, with mean (1 - q**w) / (p q**w).
    p, q, wait = 24 / 37, 13 / 37, setting[5]
    assert within(sum(1 for s in played if s.at_once) / count, q**wait, count)
    waits = [w for s in played for w in s.waits]
    assert min(waits) >= wait
    spread = math.sqrt(math.fsum((w - sum(waits) / len(waits)) ** 2 for w in waits) / len(waits))
    assert abs(sum(waits) / len(waits) - (1 - q**wait) / (p * q**wait)) <= Z_999 * spread / math.sqrt(len(waits))


# ---------------------------------------------------------------- Ctrl-C and other threads

LONG_PROFILE = "Tesselon_odds.live_profile(0.01, 100, 25, 50, 100, 2)"


@pytest.mark.skipif(os.name == "nt", reason="SIGINT to a child process")
def test_ctrl_c_ends_a_long_profile():
    """A real SIGINT 0.2 s into a solve of about a second; the checks come about every
    millisecond, so half a second is far more than they need."""
    assert children.interrupt_latency(LONG_PROFILE, within=30) < 0.5


def test_other_threads_run_during_a_long_profile():
    """A thread that sleeps a millisecond at a time ends the solve on its fifth turn."""
    child = children.turns_during(LONG_PROFILE)
    assert child.stdout.split() == ["interrupted", "5"], child.stderr[-2000:]
