"""live_outcomes as a sweep over the highs, held against the live chain solved state by state
(`_live_outcomes_direct`), which the exact model holds in turn: every stop of the live loop (the goal,
the floor, the table's limit at each level, ties on the initial balance), and settings wide enough
that only the sweep answers them in time."""

import itertools
import math

import pytest

import Tesselon_odds as odds
from model import odds_model

WORDS = ("Won", "Lost", "Table Limit", "Tied")
KEYS = (*WORDS, "expected_spins", "expected_loss")

# Corner limits that stop each level from the first to the fifth (chip 1: shares 1, 2, 4, 8, 16), and none.
CORNERS = [0.5, 1, 2, 4, 8, 16, 1e12]
SETTINGS = [
    (1, 100, 20, 50), (1, 100, 100, 50), (1, 20, 9, 6), (1, 100, 1, 50), (1, 100, 20, 5), (1, 100, 0, 5),
    (0.5, 100, 20, 30), (0.5, 100, 20, 20), (0.05, 20.43, 0.15, 0.45), (0.05, 20.1, 0.3, 0.9), (2.5, 100.0, 20, 50.0),
    (0.25, 250, 7.5, 99.99), (0.1, 500, 100, 30), (0.05, 1000, 50, 300), (2, 50, 7, 49.99), (1, 100, -60, 50),
]


def agree(sweep, direct, rel=1e-12):
    for key in KEYS:
        assert sweep[key] == pytest.approx(direct[key], rel=rel, abs=1e-15), key


@pytest.mark.parametrize("settings", SETTINGS, ids=str)
def test_the_sweep_is_the_chain_solved_state_by_state(settings):
    for corner in CORNERS:
        sweep, direct = odds.live_outcomes(*settings, corner), odds._live_outcomes_direct(*settings, corner)
        assert list(sweep) == list(direct) == list(KEYS)
        assert all(type(value) is float for value in sweep.values())
        agree(sweep, direct)
        assert math.fsum(sweep[word] for word in WORDS) == pytest.approx(1.0, abs=1e-12)


@pytest.mark.parametrize("settings, corner", [((1, 20, 9, 6), 1e12), ((1, 100, 100, 50), 16), ((0.5, 100, 20, 20), 4),
                                              ((1, 30, 12, 20), 2), ((1, 30, 12, 20), 1)], ids=str)
def test_the_reference_is_exact(settings, corner):
    # The state-by-state chain against exact rationals, so that the comparisons above compare with the truth.
    exact = odds_model.live_outcomes(*settings, corner)
    direct = odds._live_outcomes_direct(*settings, corner)
    for key, value in exact.items():
        assert direct[key] == pytest.approx(float(value), rel=1e-12, abs=1e-15), key


def test_every_word_and_every_limit_is_reached_by_the_table():
    # Not a check of the module: the table above must reach each stop it is there for.
    reached = set()
    for settings, corner in itertools.product(SETTINGS, CORNERS):
        reached |= {word for word in WORDS if odds._live_outcomes_direct(*settings, corner)[word] > 0}
    assert reached == set(WORDS)


@pytest.mark.parametrize("corner", [0.01, 0.05, 0.5, 1e12])
def test_wide_settings_agree_with_the_chain(corner):
    # 0.01 at 1000 / 200 / 500: 6,667 highs below the goal, drawdowns of up to 23,334 deficits.
    settings = (0.01, 1000, 200, 500)
    agree(odds.live_outcomes(*settings, corner), odds._live_outcomes_direct(*settings, corner), rel=1e-11)


@pytest.mark.parametrize("settings", [(0.01, 10000, 10000, 10000), (0.01, 10000, 10000, 100), (0.01, 100, 10000, 10000),
                                      (0.01, 10000, 200, 5000)], ids=str)
@pytest.mark.parametrize("corner", [0.05, 5, 1e12])
def test_the_whole_range_answers(settings, corner):
    # Beyond what the chain solved state by state takes: a sum of 1 and the loss that the wager's 1/37 implies
    # (a session loses 1/37 of each stake on average, and stakes are at least the first one).
    live = odds.live_outcomes(*settings, corner)
    assert math.fsum(live[word] for word in WORDS) == pytest.approx(1.0, abs=1e-11)
    # A chance the sweep's rounding lifts past 1 is 1 (corner 5 at 10,000 / 10,000 / 10,000).
    assert all(0 <= live[word] <= 1 for word in WORDS)
    assert live["expected_loss"] >= live["expected_spins"] * 0.06 / 37 * (1 - 1e-9)
    with pytest.raises(ValueError, match="the live solve would take"):
        odds._live_outcomes_direct(*settings, corner)


def test_a_lower_limit_never_raises_the_chance_of_the_goal_above_a_session_with_none():
    # A limit only ends sessions earlier, each of them at a balance below the goal.
    settings = (0.05, 1000, 50, 300)
    free = odds.live_outcomes(*settings, 1e12)["Won"]
    capped = [odds.live_outcomes(*settings, corner)["Won"] for corner in (0.05, 0.1, 0.2, 0.4, 0.8, 1.6, 3.2)]
    assert capped == sorted(capped) and capped[-1] <= free


def test_past_the_range_the_refusal_names_a_chip():
    with pytest.raises(ValueError, match=r"^base_unit is too fine .* with base_unit at least 0\.96 it is worked out$"):
        odds.live_outcomes(0.01, 10**9, 10**6, 10**6, 5)


@pytest.mark.parametrize("settings, corner, word", [
    ((0.01, 10**9, 10**6, 0.05), 5, "Tied"),  # the first stake, 0.06, does not fit
    ((0.01, 10**9, 0, 10**6), 5, "Won"),
    ((0.01, 10**9, 10**6, 10**6), 0.001, "Table Limit"),
])
def test_a_session_that_makes_no_pass_answers_whatever_its_span(settings, corner, word):
    live = odds.live_outcomes(*settings, corner)
    assert live[word] == 1.0 and live["expected_spins"] == 0.0


def test_a_map_of_sessions_that_place_no_bet_answers_whatever_its_span():
    # The simulated session too ends at once when no stake fits (the others go on past the goal and the
    # corner limit, so their span counts).
    cells = odds.settings_map(0.01, 10**9, [10**6, 10**7], [0.05], 5)
    assert [(cell["success"], cell["live_won"], cell["expected_bets"]) for cell in cells] == [(0.0, 0.0, 0.0)] * 2
