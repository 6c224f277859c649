"""The exact solver of Tesselon_odds on its own: arguments, refusals, interruption, the
identities every result must satisfy, honest error bounds and known values."""

import itertools
import math
import os
import signal
import sys
import textwrap
from fractions import Fraction

import numpy as np
import pytest

import Tesselon_odds as odds
from support import children

SETTINGS = (100, 20, 50)  # bankroll, goal, stop-loss
SESSION_FUNCTIONS = [odds.success_probability, odds.session_profile]


def binomial_pmf(p, n=1000):
    if p <= 0.0:
        return [1.0] + [0.0] * n
    if p >= 1.0:
        return [0.0] * n + [1.0]
    return [math.comb(n, k) * p**k * (1 - p) ** (n - k) for k in range(n + 1)]


def search_ends(successes, n=1000):
    """The chance that the search ends on each chip, followed as it goes: chip after chip, the
    chance of each highest score so far together with the chip that first reached it, where a
    later chip takes the lead only with more wins."""
    held = []  # held[i][k]: chip i leads, with k wins
    for success in successes:
        pmf = binomial_pmf(success, n)
        if not held:
            held = [pmf]
            continue
        lead = [sum(chances[k] for chances in held) for k in range(n + 1)]
        under = [0.0, *itertools.accumulate(lead)][:-1]  # under[k]: the lead so far is under k
        up_to = list(itertools.accumulate(pmf))  # up_to[k]: this chip wins k times or fewer
        held = [[chance * up_to[k] for k, chance in enumerate(chances)] for chances in held]
        held.append([pmf[k] * under[k] for k in range(n + 1)])
    return [sum(chances) for chances in held]


def central_range(p):
    """The documented rule, written out independently."""
    pmf = binomial_pmf(p)
    below = [sum(pmf[:k]) for k in range(1001)]  # P(X < k)
    above = [sum(pmf[k + 1 :]) for k in range(1001)]  # P(X > k)
    low = max(k for k in range(1001) if below[k] <= 0.025)
    high = min(k for k in range(1001) if above[k] <= 0.025)
    return low / 10, high / 10


class TestArguments:
    @pytest.mark.parametrize("function", SESSION_FUNCTIONS + [odds._session_profile_at])
    def test_keywords_and_positions_agree(self, function):
        extra = (1e-9, 1e-4) if function is odds._session_profile_at else ()
        by_position = function(1, *SETTINGS, *extra)
        names = ["base_unit", "initial_balance", "goal", "max_loss", "tolerance", "expectation_tolerance"]
        by_keyword = function(**dict(zip(names, (1, *SETTINGS, *extra))))
        mixed = function(1, 100, *extra, max_loss=50, goal=20) if not extra else function(
            1, 100, max_loss=50, goal=20, tolerance=1e-9, expectation_tolerance=1e-4)
        assert by_position == by_keyword == mixed

    @pytest.mark.parametrize(
        "call, message",
        [
            (lambda: odds.success_probability(1, 100, 20), "takes exactly 4 positional arguments (3 given)"),
            (lambda: odds.success_probability(1, 100, goal=20), "missing 1 required positional argument: 'max_loss'"),
            (lambda: odds.success_probability(1, 100, 20, 50, 3), "takes exactly 4 positional arguments (5 given)"),
            (lambda: odds.session_profile(1, 100, 20, 50, stop=1), "unexpected keyword argument 'stop'"),
            (lambda: odds.live_outcomes(1, 100, 20, 50, base_unit=1), "multiple values for argument 'base_unit'"),
            (lambda: odds.rank_base_units([1], 100, max_loss=20), "missing 1 required positional argument: 'goal'"),
        ],
    )
    def test_wrong_calls(self, call, message):
        with pytest.raises(TypeError) as info:
            call()
        assert message in str(info.value)

    def test_ints_and_floats_of_the_same_amounts_agree(self):
        assert odds.session_profile(1, 100, 20, 50) == odds.session_profile(1.0, 100.0, 20.0, 50.0)

    def test_introspection_shows_the_parameters(self):
        import inspect

        assert list(inspect.signature(odds.live_outcomes).parameters) == [
            "base_unit", "initial_balance", "goal", "max_loss", "max_corner"]
        assert odds.rank_base_units.__name__ == "rank_base_units"


class TestRefusals:
    @pytest.mark.parametrize("position, name", list(enumerate(["base_unit", "initial_balance", "goal", "max_loss"])))
    @pytest.mark.parametrize(
        "value, error, text",
        [
            (True, TypeError, "must be an int or a float, not bool"),
            ("1", TypeError, "not str"),
            (Fraction(1, 2), TypeError, "not Fraction"),
            (float("nan"), ValueError, "must be finite"),
            (float("inf"), ValueError, "must be finite"),
            (-float("inf"), ValueError, "must be finite"),
            (10**13, ValueError, "at most 1e12"),
            (-2e12, ValueError, "at most 1e12"),
            (10**30, ValueError, "at most 1e12"),
        ],
    )
    @pytest.mark.parametrize("function", SESSION_FUNCTIONS)
    def test_bad_amounts_name_the_argument(self, function, position, name, value, error, text):
        args = [1, *SETTINGS]
        args[position] = value
        with pytest.raises(error) as info:
            function(*args)
        assert name in str(info.value) and text in str(info.value)

    @pytest.mark.parametrize("base_unit", [0, 0.0, -1, -0.05])
    def test_base_unit_must_be_positive(self, base_unit):
        with pytest.raises(ValueError, match="base_unit must be positive"):
            odds.success_probability(base_unit, *SETTINGS)

    @pytest.mark.parametrize("base_unit", [0.001, 0.004, 0.123, 1.005, 0.0749])
    def test_base_units_finer_than_a_cent(self, base_unit):
        with pytest.raises(ValueError, match="base_unit must be a whole number of cents"):
            odds.session_profile(base_unit, *SETTINGS)

    def test_settings_too_fine_for_the_solver(self):
        with pytest.raises(ValueError, match=r"base_unit is too fine.*is 66666667 steps.*more than the 700000"):
            odds.success_probability(0.01, 10**9, 10**6, 10**6)

    def test_live_refusals(self):
        with pytest.raises(ValueError, match="max_corner must be finite"):
            odds.live_outcomes(1, *SETTINGS, float("nan"))
        with pytest.raises(TypeError, match="max_corner must be an int or a float"):
            odds.live_outcomes(1, *SETTINGS, None)
        with pytest.raises(ValueError, match=r"base_unit is too fine.*is 3333367 steps.*more than the 700000"):
            odds.live_outcomes(0.01, 10**6, 1, 10**5, 100)
        # The chain solved state by state, the live sweep's check, keeps its own limits.
        with pytest.raises(ValueError, match="the live solve would take"):
            odds._live_outcomes_direct(0.01, 10000, 200, 5000, 100)
        with pytest.raises(ValueError, match="the live solve handles at most 2097152"):
            odds._live_outcomes_direct(0.01, 10**6, 1, 10**5, 100)

    @pytest.mark.parametrize(
        "settings",
        [(1, 6 * 10**11, 10, 5 * 10**11), (1, 10**11, 10**12, 50), (1, -6 * 10**11, 10, 5 * 10**11)],
    )
    def test_balances_beyond_the_exact_range(self, settings):
        with pytest.raises(ValueError, match="must each be at most 1e12 in magnitude together"):
            odds.success_probability(*settings)

    def test_highs_beyond_the_exact_range(self):
        # A stake of 6e11 wins 3e11 a spin: a few wins pass 2**40, where the doubles would
        # stop following whole cents, so the solve is refused rather than guessed.
        with pytest.raises(ValueError, match=r"none past 2\*\*40"):
            odds.success_probability(10**11, 4 * 10**11, 10**11, 6 * 10**11)

    def test_chips_are_named_by_position(self):
        with pytest.raises(TypeError, match=r"chips\[1\] must be an int or a float, not str"):
            odds.rank_base_units([1, "5"], *SETTINGS)
        with pytest.raises(ValueError, match=r"chips\[2\] must be a whole number of cents"):
            odds.rank_base_units([1, 5, 0.125], *SETTINGS)
        with pytest.raises(TypeError):
            odds.rank_base_units(5, *SETTINGS)

    def test_tolerance_range(self):
        with pytest.raises(ValueError, match="^tolerance must lie in"):
            odds._session_profile_at(1, *SETTINGS, 0.0, 1e-4)
        with pytest.raises(ValueError, match="expectation_tolerance must lie in"):
            odds._session_profile_at(1, *SETTINGS, 1e-9, 1.0)


class TestKnownValues:
    @pytest.mark.parametrize("base_unit, chance", [(1, 0.0996048), (0.5, 0.0925251), (2.5, 0.1098492)])
    def test_reference_chances(self, base_unit, chance):
        assert odds.success_probability(base_unit, *SETTINGS) == pytest.approx(chance, abs=6e-8)

    def test_reference_session_length_and_stakes(self):
        profile = odds.session_profile(1, *SETTINGS)
        assert round(profile["expected_spins"], 2) == 32.77
        assert round(profile["expected_wagered"], 2) == 423.21

    def test_the_rules_double_arithmetic_not_exact_cents(self):
        # In doubles 20.43 - 0.45 + 0.15 falls short of the balance it names, so the tie
        # goes the other way; in whole units (ints) the same amounts are exact.
        assert odds.success_probability(0.05, 20.43, 0.15, 0.45) == pytest.approx(0.1893, abs=5e-5)
        assert odds.success_probability(5, 2043, 15, 45) == pytest.approx(0.1210, abs=5e-5)

    def test_scale_invariance_of_whole_cent_settings(self):
        assert odds.success_probability(0.01, 20, 4, 10) == odds.success_probability(0.05, 100, 20, 50)

    @pytest.mark.parametrize("settings", [(0.5, *SETTINGS), (0.05, *SETTINGS), (1, 100, -60, 50)])
    def test_success_probability_is_the_profile_success(self, settings):
        # The profile solves on for its expectations; its chance is read where the chance's own is.
        assert odds.success_probability(*settings) == odds.session_profile(*settings)["success"]


class TestTrivialSettings:
    @pytest.mark.parametrize("goal, chance", [(20, 0.0), (0, 1.0), (-5, 1.0), (0.001, 1.0), (0.005, 0.0)])
    def test_no_bet_fits(self, goal, chance):
        # Stop-loss 5 is below the first stake 6: the session ends where it began.
        profile = odds.session_profile(1, 100, goal, 5)
        assert profile == {
            "success": chance,
            "error_bound": 0.0,
            "expected_spins": 0.0,
            "expected_wagered": 0.0,
            "expected_final_balance": 100.0,
            "expected_loss": 0.0,
            "estimate_range": (chance * 100, chance * 100),
        }
        assert odds.success_probability(1, 100, goal, 5) == chance

    def test_goal_below_every_final_balance(self):
        # No session ends below the stop-loss floor 50, and the goal asks for 40.
        profile = odds.session_profile(1, 100, -60, 50)
        assert profile["success"] == 1.0 and profile["error_bound"] == 0.0
        assert profile["expected_loss"] > 0


class TestIdentities:
    @pytest.mark.parametrize(
        "settings",
        [(1, 100, 20, 50), (0.5, 100, 20, 50), (5, 100, 20, 50), (0.05, 20.43, 0.15, 0.45), (3, 1000, 300, 90),
         (2, 50, 0, 49.99), (1, 100, 1000, 50)],
    )
    def test_expected_loss_is_wagered_over_37(self, settings):
        profile = odds.session_profile(*settings)
        assert profile["expected_loss"] == pytest.approx(profile["expected_wagered"] / 37, rel=1e-9)
        assert profile["expected_final_balance"] == pytest.approx(round(settings[1], 2) - profile["expected_loss"],
                                                                  rel=1e-12)
        # Every stake is at least the first one.
        assert profile["expected_wagered"] >= 6 * settings[0] * profile["expected_spins"] * (1 - 1e-12)

    @pytest.mark.parametrize(
        "settings", [(1, 100, 20, 50), (0.5, 100, 20, 50), (5, 100, 20, 50), (0.05, 20.43, 0.15, 0.45)]
    )
    def test_expectations_agree_with_a_tighter_solve(self, settings):
        # The tight solve extrapolates about a hundredth of the tail the profile does.
        profile = odds.session_profile(*settings)
        tight = odds._session_profile_at(*settings, 1e-11, 3e-6)
        for key in ("expected_loss", "expected_wagered", "expected_spins"):
            assert profile[key] == pytest.approx(tight[key], rel=1e-6)

    @pytest.mark.parametrize(
        "settings", [(1, 100, 20, 50), (0.5, 100, 20, 50), (5, 100, 20, 50), (0.05, 20.43, 0.15, 0.45)]
    )
    def test_error_bound_is_honest_against_a_tighter_solve(self, settings):
        profile = odds.session_profile(*settings)
        tight = odds._session_profile_at(*settings, 1e-13, 1e-4)
        assert tight["error_bound"] < 1e-12
        assert 0 < profile["error_bound"] <= 1e-9
        assert abs(profile["success"] - tight["success"]) <= profile["error_bound"] + tight["error_bound"]


    @pytest.mark.parametrize("tolerance", [1e-4, 1e-6])
    @pytest.mark.parametrize(
        "settings",
        [(0.05, 100, 20, 50), (0.1, 100, 20, 50), (1, 100, 20, 50), (1, 100, 300, 50), (5, 100, 20, 50),
         (0.05, 20.43, 0.15, 0.45), (2, 50, 0, 49.99)],
    )
    def test_error_bound_is_honest_with_the_cut_near_the_goal(self, settings, tolerance):
        # A loose tolerance puts the cut where much of the mass past it still fails, so a bound
        # on that failure that is too small shows here; at 1e-9 it hides in the rest.
        loose = odds._session_profile_at(*settings, tolerance, 1e-3)
        tight = odds._session_profile_at(*settings, 1e-13, 1e-3)
        assert tight["error_bound"] < 1e-11
        assert loose["error_bound"] <= tolerance
        assert abs(loose["success"] - tight["success"]) <= loose["error_bound"] + tight["error_bound"]


class TestEstimateRange:
    @pytest.mark.parametrize(
        "settings",
        [(1, 100, 20, 50), (0.5, 100, 20, 50), (2.5, 100, 20, 50), (0.05, 20.43, 0.15, 0.45), (1, 100, -40, 50),
         (1, 100, 2, 50)],
    )
    def test_module_range_follows_the_documented_rule(self, settings):
        profile = odds.session_profile(*settings)
        assert profile["estimate_range"] == central_range(profile["success"])


class TestRanking:
    CHIPS = [0.1, 0.5, 1, 5, 25]

    def test_rows_follow_the_chips(self):
        chips = [0.5, 1, 25.0]
        rows = odds.rank_base_units(iter(chips), *SETTINGS)
        assert [row["base_unit"] for row in rows] == chips
        assert all(row["base_unit"] is chip for row, chip in zip(rows, chips))
        assert rows[2]["admitted"] is False and rows[2]["success"] == 0.0
        assert rows[2]["estimate_range"] == (0.0, 0.0) and rows[2]["search_pick"] == 0.0
        assert odds.rank_base_units([], *SETTINGS) == []

    def test_filter_admits_equality(self):
        rows = odds.rank_base_units([20, 20.01, 50, 100], 100, 20, 50)
        assert [row["admitted"] for row in rows] == [True, False, False, False]

    def test_rows_agree_with_the_session_solver(self):
        rows = odds.rank_base_units(self.CHIPS, *SETTINGS)
        for chip, row in zip(self.CHIPS, rows):
            if row["admitted"]:
                profile = odds.session_profile(chip, *SETTINGS)
                assert row["success"] == profile["success"]
                assert row["estimate_range"] == profile["estimate_range"]
            assert row["expected_loss"] == odds.session_profile(chip, *SETTINGS)["expected_loss"]

    def test_search_pick_is_the_chance_that_the_search_ends_on_the_chip(self):
        """The search scores each admitted chip by the wins of 1000 sessions of its own, each
        excluded one 0.0, and keeps the first of the highest. Followed chip by chip, exactly, and
        played a million times from a seed, it ends on each chip as often as the module says."""
        for chips in (self.CHIPS, [0.5, 1, 1.0, 25, 5, 1]):
            rows = odds.rank_base_units(chips, *SETTINGS)
            successes = [row["success"] if row["admitted"] else 0.0 for row in rows]
            picks = [row["search_pick"] for row in rows]
            assert picks == pytest.approx(search_ends(successes), abs=1e-12)
            assert sum(picks) == pytest.approx(1.0, abs=1e-12)

            searches = 1_000_000
            wins = np.random.default_rng(23).binomial(1000, successes, size=(searches, len(chips)))
            # argmax answers the first of the highest, as the search keeps it.
            ended = np.bincount(wins.argmax(axis=1), minlength=len(chips)) / searches
            for pick, share in zip(picks, ended):
                assert abs(share - pick) <= 5 * math.sqrt(pick * (1 - pick) / searches) + 1e-9
        # The figure: the best chip, 1, comes back about 54% of the time.
        assert odds.rank_base_units(self.CHIPS, *SETTINGS)[2]["search_pick"] == pytest.approx(0.54, abs=0.005)

    def test_repeated_chips_agree_with_their_own_solves(self):
        chips = [1, 0.5, 1.0, 0.50, 5, 1]
        rows = odds.rank_base_units(chips, *SETTINGS)
        for chip, row in zip(chips, rows):
            profile = odds.session_profile(chip, *SETTINGS)
            assert (row["success"], row["expected_loss"]) == (profile["success"], profile["expected_loss"])

    def test_ties_go_to_the_first(self):
        first, second = odds.rank_base_units([1, 1.0], *SETTINGS)
        assert first["success"] == second["success"]
        assert first["search_pick"] > 0.5 > second["search_pick"]
        assert first["search_pick"] + second["search_pick"] == pytest.approx(1.0, abs=1e-12)

    def test_all_excluded_returns_the_first(self):
        rows = odds.rank_base_units([500, 25], *SETTINGS)
        assert [row["search_pick"] for row in rows] == [1.0, 0.0]


class TestLiveOutcomes:
    WORDS = ("Won", "Lost", "Table Limit", "Tied")

    @pytest.mark.parametrize(
        "settings, corner",
        [((1, 100, 20, 50), 1000), ((1, 100, 20, 50), 3), ((0.05, 20.43, 0.15, 0.45), 1), ((2, 50, 7, 49.99), 2)],
    )
    def test_chances_sum_to_one(self, settings, corner):
        outcome = odds.live_outcomes(*settings, corner)
        assert set(outcome) == {*self.WORDS, "expected_spins", "expected_loss"}
        assert sum(outcome[w] for w in self.WORDS) == pytest.approx(1.0, abs=1e-12)
        assert all(outcome[w] >= 0 for w in self.WORDS)

    @pytest.mark.parametrize(
        "settings, corner, word",
        [
            ((1, 100, 20, 5), 1000, "Tied"),  # no stake fits, the balance is the initial one
            ((1, 100, 0, 5), 1000, "Won"),
            ((1, 100, 20, 50), 0.99, "Table Limit"),  # the first corner share is 1
            ((1, 100, -1, 50), 0.5, "Won"),
        ],
    )
    def test_no_pass_is_made(self, settings, corner, word):
        outcome = odds.live_outcomes(*settings, corner)
        assert outcome[word] == 1.0 and outcome["expected_spins"] == 0.0 and outcome["expected_loss"] == 0.0

    def test_corner_limit_turns_deep_losses_into_table_limits(self):
        free = odds.live_outcomes(1, *SETTINGS, 1000)
        capped = odds.live_outcomes(1, *SETTINGS, 2)  # levels 1 and 2 only
        assert free["Table Limit"] == 0.0 and free["Tied"] == 0.0
        # Three losses in a row reach level 3 (share 4): the table limit stops the session.
        assert capped["Table Limit"] > 0 and capped["Lost"] == 0.0
        assert capped["Won"] > free["Won"] * 0.5
        assert capped["expected_spins"] < free["expected_spins"]

    def test_tied_when_a_drawdown_ends_on_the_initial_balance(self):
        # Highs of 118 and more lie below a goal of 200: a drawdown from 118 that has lost
        # 18 stands at 100 at level 5, where the stake of 96 no longer fits above the floor.
        outcome = odds.live_outcomes(1, 100, 100, 50, 1000)
        assert outcome["Tied"] > 0
        assert odds.live_outcomes(1, 100, 100, 50, 8)["Tied"] == 0.0  # level 5 hits the limit first

    def test_goal_reached_at_once_on_a_win(self):
        outcome = odds.live_outcomes(1, 100, 1, 50, 1)
        assert outcome["Won"] == pytest.approx(24 / 37) and outcome["Table Limit"] == pytest.approx(13 / 37)


@pytest.mark.skipif(os.name == "nt", reason="SIGINT to a child process")
@pytest.mark.parametrize(
    "call, name",
    [
        ("Tesselon_odds._session_profile_at(0.05, 200, 40, 100, 1e-15, 1e-15)", "Tesselon_odds._session_profile_at"),
        ("Tesselon_odds._live_outcomes_direct(0.01, 1500, 280, 900, 1e9)", "Tesselon_odds._live_outcomes_direct"),
    ],
)
def test_ctrl_c_ends_a_long_solve(call, name):
    child = children.interrupted(
        f"""
        import Tesselon_odds
        print("ready", flush=True)
        {call}
        print("finished", flush=True)
        """, after=0.2, within=30)
    assert child.lines[0] == "ready"
    assert child.returncode != 0
    assert "KeyboardInterrupt" in child.stderr and name in child.stderr


# Calls that ran a second or more here without a check for Ctrl-C (or never ended): live solves
# below the goal's 4096th high, the second with drawdowns of two million states (solved state by
# state: the live sweep takes a few hundredths of a second at most), and chips read from an
# endless iterator; the session's sweep, which has always checked, beside them.
UNCHECKED_CALLS = [
    pytest.param("Tesselon_odds._live_outcomes_direct(0.01, 1000000, 11.43, 31445.88, 1e12)", id="live, 381 highs"),
    pytest.param("Tesselon_odds._live_outcomes_direct(0.01, 1000000, 5.7, 62000, 1e12)", id="live, deep drawdowns"),
    pytest.param("Tesselon_odds.rank_base_units(itertools.repeat(1), 100, 20, 50)", id="rank, endless chips"),
    pytest.param("Tesselon_odds._session_profile_at(0.01, 100, 20, 50, 1e-15, 1e-15)", id="session, 2**29 highs"),
]


@pytest.mark.skipif(os.name == "nt", reason="SIGINT to a child process")
@pytest.mark.parametrize("call", UNCHECKED_CALLS)
def test_ctrl_c_is_answered_at_once(call):
    """A real SIGINT 0.2 s into the call, sent by this process; the child notes when the
    KeyboardInterrupt reached it. The checks come about every millisecond (the endless read
    frees what it has read on the way out): half a second is far more than they need."""
    # Within 5 s: an endless read unchecked grows by a gigabyte a second.
    assert children.interrupt_latency(call, within=5) < 0.5


# Solves of a few tenths of a second or more here, each one call into the module.
LONG_CALLS = [
    pytest.param("Tesselon_odds._live_outcomes_direct(0.01, 1000000, 11.43, 31445.88, 1e12)", id="live"),
    pytest.param("Tesselon_odds._session_profile_at(0.01, 100, 20, 50, 1e-15, 1e-15)", id="session"),
    pytest.param("Tesselon_odds.rank_base_units([0.01 * i for i in range(1, 20001)], 100, 20, 50)",
                 id="rank, 20000 chips"),
]


@pytest.mark.parametrize("call", LONG_CALLS)
def test_other_threads_run_during_a_long_solve(call):
    """A thread that sleeps a millisecond at a time needs the interpreter after each sleep. With
    its turns every few milliseconds, its fifth ends the solve (as Ctrl-C would); without them
    the solve runs to its end. In a child process, so that a late interrupt hits nothing else."""
    child = children.turns_during(call)
    assert child.stdout.split() == ["interrupted", "5"], child.stderr[-2000:]


@pytest.mark.skipif(not hasattr(signal, "setitimer"), reason="needs interval timers")
def test_solves_started_from_a_signal_handler_during_a_solve_give_their_own_figures():
    """Solves keep the rings of the last one for the next on the thread; one that a handler
    starts while another is under way must not share them."""
    outer_case, inner_cases = (0.1, 100, 20, 50), [(0.5, 100, 20, 50), (0.05, 20.43, 0.15, 0.45), (5, 100, 20, 50)]
    expected_outer = odds.session_profile(*outer_case)
    expected_inner = [odds.session_profile(*case) for case in inner_cases]
    nested, busy = [], []

    def on_alarm(signum, frame):
        if busy:  # the timer rings on during the nested solve: one level of nesting is enough
            return
        busy.append(True)
        case = inner_cases[len(nested) % len(inner_cases)]
        nested.append((case, odds.session_profile(*case)))
        busy.pop()

    previous = signal.signal(signal.SIGALRM, on_alarm)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.0005, 0.0005)
        outer = odds.session_profile(*outer_case)
        ranked = odds.rank_base_units([0.1, 0.25, 1], 100, 20, 50)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert len(nested) >= 2
    assert outer == expected_outer
    assert [row["expected_loss"] for row in ranked] == [odds.session_profile(chip, 100, 20, 50)["expected_loss"]
                                                       for chip in (0.1, 0.25, 1)]
    for case, profile in nested:
        assert profile == expected_inner[inner_cases.index(case)]


def test_imports_nothing_of_tesselon_and_leaves_the_generator_alone():
    out = children.python_code(
        """
        import random, sys
        random.seed(7)
        state = random.getstate()
        import Tesselon_odds
        Tesselon_odds.rank_base_units([0.5, 1, 5], 100, 20, 50)
        Tesselon_odds.live_outcomes(1, 100, 20, 50, 10)
        print("Tesselon" in sys.modules, random.getstate() == state)
        """
    ).stdout.split()
    assert out == ["False", "True"]


def test_one_module_per_process():
    del sys.modules["Tesselon_odds"]
    try:
        import Tesselon_odds as again
    finally:
        sys.modules["Tesselon_odds"] = odds
    assert again is odds


class TestSweepWays:
    """The sweep computes four highs side by side (two without AVX); two at a time, or one, it
    must give the same bits."""

    SCRIPT = textwrap.dedent("""
        import Tesselon_odds as odds
        cases = [(0.05, 100, 20, 50), (0.5, 100, 20, 50), (1, 100, 20, 50), (5, 100, 20, 50),
                 (0.05, 20.43, 0.15, 0.45), (3, 1000, 300, 90), (2, 50, 0, 49.99), (1, 100, -60, 50),
                 (0.01, 999999999998.0, 0.5, 1.5)]
        for case in cases:
            print(repr(odds.success_probability(*case)), odds.session_profile(*case),
                  odds._session_profile_at(*case, 1e-5, 1e-3), odds._session_profile_at(*case, 1e-12, 1e-5))
        print(odds.rank_base_units([0.1, 0.5, 1, 5, 25], 100, 20, 50))
    """)

    def run(self, way):
        return children.python("-c", self.SCRIPT, env=children.environment(TESSELON_SWEEP=way), timeout=300).stdout

    def test_quads_pairs_and_single_highs_give_the_same_figures(self):
        pairs, single = self.run("pairs"), self.run("single")
        assert pairs.count("\n") == 10
        assert pairs == single
        if not self.has_avx():
            pytest.skip("this processor has no AVX: the sweep goes in pairs")
        assert self.run("quads") == single
        assert self.run("") == single

    @staticmethod
    def has_avx():
        try:
            with open("/proc/cpuinfo") as info:
                return " avx " in info.read().replace("\n", " ")
        except OSError:
            return False

    def test_an_unknown_way_fails_the_import(self):
        child = children.python("-c", "import Tesselon_odds", env=children.environment(TESSELON_SWEEP="fast"),
                                returncode=None)
        assert child.returncode != 0
        assert "ImportError: TESSELON_SWEEP=fast: not a way of the sweep (quads, pairs or single)" in child.stderr
