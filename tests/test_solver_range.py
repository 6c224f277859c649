"""How far the exact solver reaches: every whole-cent chip with amounts up to 10,000 answers, within
its promised bound, alike in every way of the sweep; past that, the refusal says so in a player's
words and names a chip that would be solved."""

import concurrent.futures
import re
import textwrap

import pytest

import Tesselon_odds as odds
import tesselon_odds_report
from support import children

# Settings of more than the 5000 steps of 3 chips the solver once took, and what those steps are.
WIDE = [
    pytest.param((0.01, 1000, 200, 500), id="0.01 at 1000/200/500, 23,333 steps"),
    pytest.param((0.01, 1000, 50, 300), id="0.01 at 1000/50/300, 11,667 steps"),
    pytest.param((0.02, 500, 100, 250), id="0.02 at 500/100/250, 5,833 steps"),
    # Rings too large to copy: the profile finishes its own sweep at each cut and sweeps again rather than copy it.
    pytest.param((0.01, 2000, 1000, 1000), id="0.01 at 2000/1000/1000, 66,667 steps", marks=pytest.mark.slow),
]


@pytest.mark.parametrize("settings", WIDE)
def test_wide_settings_answer_within_the_promised_bound(settings):
    profile = odds.session_profile(*settings)
    assert odds.success_probability(*settings) == profile["success"]
    assert 0 < profile["error_bound"] <= 1e-9
    # A looser solve of its own (a range of 1e-7) lies within both bounds of it.
    loose = odds._session_profile_at(*settings, 1e-7, 1e-3)
    assert abs(loose["success"] - profile["success"]) <= loose["error_bound"] + profile["error_bound"]
    assert profile["expected_loss"] == pytest.approx(profile["expected_wagered"] / 37, rel=1e-9)
    assert profile["expected_loss"] == pytest.approx(loose["expected_loss"], rel=2e-3)


def test_scale_invariance_across_the_old_limit():
    # The same lattice in cents and in whole units: one side of it was refused before.
    assert odds.success_probability(0.01, 1000, 200, 500) == odds.success_probability(1, 100000, 20000, 50000)


def test_ranking_takes_a_wide_chip():
    rows = odds.rank_base_units([0.01, 1], 1000, 200, 500)
    assert rows[0]["success"] == odds.success_probability(0.01, 1000, 200, 500)
    assert sum(row["search_pick"] for row in rows) == pytest.approx(1.0)


PAST_THE_RANGE = [
    # settings, the steps from the stop-loss to the goal, the least chip the message names
    pytest.param((0.01, 10**9, 10**6, 10**6), 66666667, 0.96, id="0.01 at a million each"),
    pytest.param((0.01, 10**8, 10**8, 10**8), 6666666667, 95.24, id="0.01 at 1e8 each"),
    pytest.param((0.25, 10**7, 5 * 10**6, 10**6), 8000000, 2.86, id="0.25 at 5e6 / 1e6"),
]


@pytest.mark.parametrize("settings, steps, chip", PAST_THE_RANGE)
@pytest.mark.parametrize("function", [odds.success_probability, odds.session_profile])
def test_settings_past_the_range_are_refused_in_a_players_words(function, settings, steps, chip):
    with pytest.raises(ValueError) as info:
        function(*settings)
    assert str(info.value) == (
        f"base_unit is too fine for these settings: from the stop-loss to the goal is {steps} steps of 3 * base_unit, "
        f"more than the 700000 the exact solver takes; with base_unit at least {chip:.2f} it is worked out")


@pytest.mark.parametrize("settings, steps, chip", PAST_THE_RANGE)
def test_the_named_chip_is_the_least_within_the_range(settings, steps, chip):
    # The steps are (goal + stop-loss) / (3 * chip) but for a few of the stakes' rounding.
    _, _, goal, max_loss = settings
    assert (goal + max_loss) / (3 * chip) <= 700000 - 5
    assert (goal + max_loss) / (3 * (chip - 0.02)) > 700000


def test_a_ranking_names_the_chip_past_the_range():
    with pytest.raises(ValueError, match=r"^chips\[1\] is too fine for these settings: .* with chips\[1\] at least"):
        odds.rank_base_units([25000, 0.01], 10**9, 10**6, 10**6)


def test_the_command_speaks_of_the_chip(capsys):
    code = tesselon_odds_report.main(["--bankroll", "1000000000", "--goal", "1000000", "--stop-loss", "1000000",
                                      "--chips", "25000,0.01"])
    assert code == 2
    assert capsys.readouterr().err.splitlines()[-1] == (
        "tesselon-odds: error: argument --chips: the 2nd chip is too fine for these settings: from the stop-loss to "
        "the goal is 66666667 steps of 3 * the 2nd chip, more than the 700000 the exact solver takes; with the 2nd "
        "chip at least 0.96 it is worked out")


@pytest.mark.slow
def test_quads_pairs_and_single_highs_agree_on_wide_settings():
    script = textwrap.dedent("""
        import Tesselon_odds as odds
        for case in [(0.01, 1000, 200, 500), (0.02, 500, 100, 250)]:
            print(repr(odds.success_probability(*case)), odds.session_profile(*case))
    """)

    def run(way):
        return children.python("-c", script, env=children.environment(TESSELON_SWEEP=way), timeout=600,
                               returncode=None)

    # The three ways side by side: each is long under the sanitizers.
    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        runs = dict(zip(("single", "pairs", "quads"), pool.map(run, ("single", "pairs", "quads"))))
    ways = {}
    for way, child in runs.items():
        if way == "quads" and "no AVX" in child.stderr:
            continue
        assert child.returncode == 0, child.stderr[-2000:]
        ways[way] = child.stdout
    assert re.match(r"0\.0666878", ways["single"])
    assert len(set(ways.values())) == 1
