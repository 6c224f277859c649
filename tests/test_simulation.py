"""The simulator, the success estimate and the base-unit search, against the model."""

import builtins
import math
import random
import types
from decimal import Decimal
from fractions import Fraction

import pytest
from hypothesis import given, settings, strategies as st

from support.differential import FAST, differential, run_call, traceback_names
from support.fakes import Answers, Compute, Host, LoggingRandom, Raise, ScriptExhausted

PROBABILITY_LINE = "Please wait while calculating the probability ..."
SEARCH_LINE = "Please wait while calculating the optimal base unit ..."
INF = float("inf")
NAN = float("nan")


class PlainInt(int):
    pass


class PlainFloat(float):
    pass


class TruncatingFloat(float):
    """An amount type with its own rounding (toward minus infinity), which must be honoured."""

    def __round__(self, ndigits=None):
        if ndigits is None:
            return math.floor(self)
        scale = 10 ** ndigits
        return TruncatingFloat(math.floor(float(self) * scale) / scale)

    def __repr__(self):
        return f"TruncatingFloat({float(self)!r})"


class YesStr(str):
    pass


def simulator_host():
    return Host()


def bounded_random_host(base=Host):
    """A host whose `random` has only a few spins: a session that fails to refuse
    endless settings ends with ScriptExhausted instead of running for ever."""
    def make():
        h = base()
        h.bind("random", LoggingRandom(h.log, [LOSS_SPIN] * 50))
        return h
    return make


LOSS_SPIN = 1


# ---------------------------------------------------------------- amounts of every kind

KINDS = ("int", "float", "bool", "Fraction", "Decimal", "PlainInt", "PlainFloat", "TruncatingFloat")


def as_kind(value, kind):
    """`value` (a float) as an amount of the given kind; ints and bools only where exact."""
    if kind in ("int", "PlainInt", "bool") and value != int(value):
        kind = "float"
    if kind == "bool" and value not in (0, 1):
        kind = "int"
    return {
        "int": lambda v: int(v),
        "float": float,
        "bool": lambda v: bool(v),
        "Fraction": lambda v: Fraction(repr(v)),
        "Decimal": lambda v: Decimal(repr(v)),
        "PlainInt": lambda v: PlainInt(int(v)),
        "PlainFloat": PlainFloat,
        "TruncatingFloat": TruncatingFloat,
    }[kind](value)


# Base units are whole cents, or odd values known to end: a sub-cent base unit
# such as 0.005 has its corner share rounded up (0.01), so every win gains more
# than the plan says and a session may never end.
BASE_UNITS = (st.integers(1, 2000).map(lambda cents: cents / 100)
              | st.sampled_from([0.125, 2.675, 0.001, 0.0001, 0.35, 0.1, 0.5, 1.0, 2.0, 5.0]))


@st.composite
def session_settings(draw):
    """(base_unit, initial_balance, goal, max_loss) whose sessions stay short.

    The stop-loss is at most 40 base units, so a session lasts a few hundred spins at most.
    """
    base_unit = draw(BASE_UNITS)
    initial_balance = draw(st.sampled_from([0.0, 1.0, 10.0, 100.0, 100.005, 1000.0, 2.675])
                           | st.floats(0.0, 5000.0))
    max_loss = base_unit * draw(st.sampled_from([0, 5, 6, 6.5, 18, 42]) | st.floats(-2.0, 40.0))
    goal = draw(st.sampled_from([0.0, 0.004, 0.005, 20.0, -5.0]) | st.floats(-100.0, 300.0))
    values = (base_unit, initial_balance, goal, max_loss)
    if draw(st.booleans()):
        kinds = [draw(st.sampled_from(KINDS))] * 4
    else:
        kinds = [draw(st.sampled_from(KINDS)) for _ in values]
    return tuple(as_kind(v, k) for v, k in zip(values, kinds))


# Magnitudes with a base unit whose stakes and credits the float spacing there
# still holds exactly once the balance has turned into a float (the first win
# adds a float credit).  Where the spacing swallows part of a credit, wins can
# gain more than the plan says and a session may never end.
BIG = [(2 ** 53, 2), (2 ** 53 + 1, 2), (2 ** 53 - 7, 2.0), (2 ** 64, 4096), (2 ** 64 + 3, 4096.0),
       (10 ** 20, 10 ** 18), (10 ** 400, 1)]


@st.composite
def big_int_settings(draw):
    """Integral amounts near 2**53, beyond 2**64 and beyond the float range, as ints or floats."""
    around, base_unit = draw(st.sampled_from(BIG))
    initial_balance = around + draw(st.integers(-50, 50))
    max_loss = int(base_unit) * draw(st.integers(0, 40))
    goal = draw(st.sampled_from([0, 1, 20, -3, 2 ** 60, 0.5]))
    if draw(st.booleans()) and around < 10 ** 300:
        initial_balance = float(initial_balance)
    return base_unit, initial_balance, goal, max_loss


# ---------------------------------------------------------------- the simulator

class TestSimulator:
    @settings(FAST, max_examples=150)
    @given(amounts=session_settings(), seed=st.integers(0, 2 ** 32 - 1))
    def test_agrees_on_amounts_of_every_kind(self, impl, ref, amounts, seed):
        actual, expected = differential(impl, ref, simulator_host, "Tesselon_Simulator", *amounts,
                                        seed=seed)
        assert actual.entries == []  # no host call, no print

    @FAST
    @given(amounts=big_int_settings(), seed=st.integers(0, 2 ** 32 - 1))
    def test_agrees_on_big_integral_amounts(self, impl, ref, amounts, seed):
        differential(impl, ref, simulator_host, "Tesselon_Simulator", *amounts, seed=seed)

    @pytest.mark.parametrize("amounts", [
        (0.35, 100, 20, 50),
        (2.675, 100, 20, 50),
        (0.125, 100.125, 0.125, 12.5),         # stakes and corners at exact half cents
        (1, 100, 20, 50),
        (1.0, 100, 20.0, 50),
        (True, 100, 20, 50),
        (2, 2 ** 53 + 1, 20, 50),
        (2.0, 2 ** 53 + 1, 20, 50),
        (2, 2 ** 53 - 1, 1, 60),
        (10 ** 18, 10 ** 20, 10 ** 19, 30 * 10 ** 18),
        (1, 10 ** 400, 20, 50),                # exact ints, then a win mixes in a float that cannot hold it
        (Fraction(7, 20), Fraction(100), Fraction(20), Fraction(50)),
        (Decimal("0.35"), Decimal("100"), Decimal("20"), Decimal("50")),
        (Decimal("0.35"), 100, 20, 50),         # Decimal with float stake shares raises TypeError
        (PlainInt(1), PlainFloat(100.0), PlainInt(20), PlainFloat(50.0)),
        (TruncatingFloat(0.35), TruncatingFloat(100.009), TruncatingFloat(20.0), TruncatingFloat(49.999)),
        (1, -0.0, 0, 30),
        (1, 100, 20, -10),                     # floor above the bankroll: no spin
        (0, 100, 20, -INF),                    # floor at +inf: no spin, so no refusal either
        (1, INF, 20, INF),                     # inf - inf: the first test fails, no spin
        (1, NAN, 20, 50),
        (1, 100, 20, NAN),
        (1, 100, NAN, 50),
        (-1, 100, 20, -10),                    # a session that ends at once keeps answering
        (0, 100, 0, -1),
    ], ids=repr)
    @pytest.mark.parametrize("seed", [0, 1, 7])
    def test_agrees_on_edge_amounts(self, impl, ref, amounts, seed):
        differential(impl, ref, simulator_host, "Tesselon_Simulator", *amounts, seed=seed)

    @pytest.mark.parametrize("goal, answer", [(-5, "yes"), (0, "yes"), (0.004, "yes"), (0.005, "no"), (20, "no")])
    def test_stop_loss_below_first_stake_plays_no_spin(self, impl, ref, goal, answer):
        actual, expected = differential(impl, ref, simulator_host, "Tesselon_Simulator", 1, 100, goal, 5,
                                        seed=3)
        assert expected.result == answer
        assert actual.state_after == actual.state_before

    # Spins scripted through a rebound `random`; each case knows its final balance,
    # probed by the goal at which the answer turns from "yes" to "no".
    @pytest.mark.parametrize("spins, amounts, yes_goal, no_goal", [
        ([1, 4, 2, 9], (1, 100, 50), -30, -29),         # 94, 82, 94 (repeat 24), 70
        ([1, 4, 9], (1, 100, 50), -42, 20),             # 94, 82, 58: next stake 48 no longer fits
        ([0, 4, 9], (1, 100, 50), -42, -41),            # zero loses like any other miss
        ([2, 0], (0.35, 100, 5), -1.05, -1.04),         # 101.05 (new high), 98.95
        ([1, 2, 1, 1], (1, 100, 20), -18, -17),         # back exactly to the high resets the level: 82
        ([2, 2, 2, 1, 1], (1, 100, 20), -9, 5),         # passes the goal at 106, 109, ends at 91
    ])
    def test_scripted_sessions(self, impl, ref, spins, amounts, yes_goal, no_goal):
        base_unit, initial_balance, max_loss = amounts
        for goal, answer in ((yes_goal, "yes"), (no_goal, "no")):
            def host():
                h = Host()
                h.bind("random", LoggingRandom(h.log, spins))
                return h

            actual, expected = differential(impl, ref, host, "Tesselon_Simulator",
                                            base_unit, initial_balance, goal, max_loss)
            assert expected.result == answer
            assert expected.log.names() == ["random.randint"] * len(spins)
            assert {call.args for call in expected.log} == {(("int", 0), ("int", 36))}
            assert actual.state_after == actual.state_before  # the shared generator is not used

    def test_patched_randint_of_the_real_module_is_called(self, impl, ref):
        def host():
            h = Host()
            h.unbind("random")
            original = random.randint

            def randint(*args):
                h.log.record("random.randint", args)
                return original(*args)

            h.patch(random, "randint", randint)
            return h

        actual, expected = differential(impl, ref, host, "Tesselon_Simulator", 1, 100, 20, 30, seed=11)
        assert len(expected.log) > 0

    @pytest.mark.parametrize("amounts", [
        ("1", 100, 20, 50),                    # 6 * "1" is a str, which has no __round__
        ([1], 100, 20, 50),
        (None, 100, 20, 50),
        (1, "100", 20, 50),
        (1, None, 20, 50),
        (1, 100, "20", 50),
        (1, 100, 20, "50"),
        (1, 100, 20, [50]),
        (1, complex(100, 0), 20, 50),
        (Fraction(1, 2), Decimal("100"), 20, 50),
        (1, Decimal("Infinity"), 20, 50),
        (1, 100, 20, Decimal("NaN")),
    ], ids=repr)
    def test_non_numbers_raise_alike(self, impl, ref, amounts):
        actual, expected = differential(impl, ref, simulator_host, "Tesselon_Simulator", *amounts)
        assert expected.error is not None
        assert actual.state_after == actual.state_before

    @pytest.mark.parametrize("amounts, message", [
        ((0, 100, 20, 50), "base_unit must be positive, not 0"),
        ((-1, 100, 20, 50), "base_unit must be positive, not -1"),
        ((0.0, 100, 20, 50), "base_unit must be positive, not 0.0"),
        ((False, 100, 20, 50), "base_unit must be positive, not False"),
        ((-0.5, 100.0, 20.0, 50.0), "base_unit must be positive, not -0.5"),
        ((-(10 ** 30), 100, 20, 50), f"base_unit must be positive, not {-(10 ** 30)}"),
        ((1, INF, 20, 50), "initial_balance must be a finite amount, not inf"),
        ((1, -INF, 20, 50), "initial_balance must be a finite amount, not -inf"),
        ((1, 100, 20, INF), "max_loss must be a finite amount, not inf"),
        ((0, INF, 20, 50), "initial_balance must be a finite amount, not inf"),   # checked before base_unit
        ((0, 100, 20, INF), "max_loss must be a finite amount, not inf"),
    ], ids=repr)
    def test_endless_settings_raise_value_error(self, impl, ref, amounts, message):
        for host in (bounded_random_host(), simulator_host):
            actual, expected = differential(impl, ref, host, "Tesselon_Simulator", *amounts)
            assert type(expected.error) is ValueError and str(expected.error) == message
            assert actual.entries == []
            assert actual.state_after == actual.state_before

    @pytest.mark.parametrize("amounts", [
        (Decimal("0"), Decimal("100"), Decimal("20"), Decimal("50")),
        (Fraction(0), 100, 20, 50),
        (PlainInt(0), 100, 20, 50),
        (PlainFloat(-1.0), 100, 20, 50),
        (5e-16, 100, 20, 50),                  # the stake of level 41 is still 0.0
        (1, 1e300, 20, 50),                    # only a run of hundreds of losses moves the balance
    ], ids=repr)
    def test_settings_no_check_can_refuse_are_played(self, impl, ref, amounts):
        """Amounts of other types than int, float and bool are compared by their own code, which
        the rules never call here: their sessions are played as the rules state them, however
        long (here until the scripted spins run out); so are sessions of a positive base unit."""
        actual, expected = differential(impl, ref, bounded_random_host(), "Tesselon_Simulator", *amounts)
        assert type(expected.error) is ScriptExhausted
        assert expected.log.names() == ["random.randint"] * 51
        assert actual.state_after == actual.state_before

    def test_keywords(self, impl, ref):
        differential(impl, ref, simulator_host, "Tesselon_Simulator",
                     max_loss=30, goal=20, initial_balance=100, base_unit=1, seed=5)


# ---------------------------------------------------------------- the success estimate

def host_with_simulator(answer=None, fail_on=None, exc=None):
    """A host whose `Tesselon_Simulator` is a logging stand-in answering as scripted.

    `answer` is a value, or a function that makes a fresh script for each host.
    """
    def make():
        h = Host()
        script = answer() if callable(answer) else answer
        stand_in = h.bind("Tesselon_Simulator", h.recorder("Tesselon_Simulator", script))
        if exc is not None:
            stand_in.scripted.fail("Tesselon_Simulator", exc, on_call=fail_on)
        return h
    return make


def yes_count(count):
    return lambda: Answers(["yes"] * count, default="no")


class TestPercentage:
    @pytest.mark.parametrize("goal, percent", [(0, 100.0), (-1, 100.0), (20, 0.0)])
    def test_no_bet_fits(self, impl, ref, goal, percent):
        actual, expected = differential(impl, ref, Host, "Tesselon_Percentage", 1, 100, goal, 5, seed=2)
        assert type(expected.result) is float and expected.result == percent
        assert expected.host.printed == [PROBABILITY_LINE]
        assert actual.state_after == actual.state_before

    @settings(FAST, max_examples=8)
    @given(seed=st.integers(0, 2 ** 32 - 1),
           amounts=st.sampled_from([(1, 100, 20, 10), (0.5, 100, 5, 7.5), (2.675, 100, 0, 40),
                                    (0.35, 100.0, 1.5, 7), (1, 100, -2, 12)]))
    def test_estimate_agrees(self, impl, ref, seed, amounts):
        actual, expected = differential(impl, ref, Host, "Tesselon_Percentage", *amounts, seed=seed)
        assert type(expected.result) is float
        assert expected.host.printed == [PROBABILITY_LINE]

    @pytest.mark.parametrize("count, percent", [
        (0, 0.0), (1, 0.1), (3, 0.3), (537, 53.7), (999, 99.9), (1000, 100.0)])
    def test_counts_the_yes_answers(self, impl, ref, count, percent):
        amounts = (PlainFloat(0.5), 100.0, [20], object())  # passed on unchanged, never looked at
        actual, expected = differential(impl, ref, host_with_simulator(yes_count(count)),
                                        "Tesselon_Percentage", *amounts)
        assert type(expected.result) is float and expected.result == percent
        names = expected.log.names()
        assert names == ["print"] + ["Tesselon_Simulator"] * 1000
        for log in (actual.log, expected.log):
            assert all(all(a is b for a, b in zip(args, amounts)) and not kwargs
                       for args, kwargs in log.raw_calls("Tesselon_Simulator"))

    def test_only_answers_equal_to_yes_count(self, impl, ref):
        def answers():
            return Answers(["yes", YesStr("yes"), "YES", True, 1, None, b"yes", "yes "], default="no")
        actual, expected = differential(impl, ref, host_with_simulator(answers),
                                        "Tesselon_Percentage", 1, 100, 20, 10)
        assert expected.result == 0.2

    def test_failing_session_propagates_after_the_line(self, impl, ref):
        boom = RuntimeError("session failed")
        actual, expected = differential(impl, ref, host_with_simulator("yes", fail_on=3, exc=boom),
                                        "Tesselon_Percentage", 1, 100, 20, 10)
        assert actual.error is boom and expected.error is boom
        assert expected.log.names() == ["print"] + ["Tesselon_Simulator"] * 3

    def test_endless_settings_propagate_after_the_line(self, impl, ref):
        for host in (bounded_random_host(), Host):
            actual, expected = differential(impl, ref, host, "Tesselon_Percentage", 0, 100, 20, 50)
            assert str(expected.error) == "base_unit must be positive, not 0"
            assert expected.log.names() == ["print"]
            assert actual.state_after == actual.state_before

    def test_non_number_propagates_after_the_line(self, impl, ref):
        actual, expected = differential(impl, ref, Host, "Tesselon_Percentage", 1, "100", 20, 50)
        assert type(expected.error) is TypeError
        assert expected.host.printed == [PROBABILITY_LINE]

    def test_rebound_random_draws_every_spin(self, impl, ref):
        def host():
            h = Host()
            h.bind("random", LoggingRandom(h.log, seed=99))
            return h

        actual, expected = differential(impl, ref, host, "Tesselon_Percentage", 1, 100, 20, 10)
        assert expected.log.names().count("random.randint") >= 1000
        assert actual.state_after == actual.state_before

    def test_line_reaches_stdout_with_the_real_print(self, impl, capsys):
        host = Host()
        host.unbind("print")
        outcome = run_call(impl, host, "Tesselon_Percentage", (1, 100, 20, 5))
        assert outcome.result == 0.0
        assert capsys.readouterr().out == PROBABILITY_LINE + "\n"


# ---------------------------------------------------------------- the base-unit search

def search_host(base_units, yes_counts=None, simulator=True):
    """A host offering `base_units`; with `yes_counts` ({candidate: count}) the estimate is scripted.

    Each scripted candidate answers "yes" to its first `count` sessions.  The
    host also rebinds `Tesselon_Percentage` to a logging stand-in: the search
    must not call it.
    """
    def make():
        h = Host()
        h.wheelmate.script("get_base_units", base_units)
        h.bind("Tesselon_Percentage", h.recorder("Tesselon_Percentage", 0.0))
        if yes_counts is not None:
            seen = {}

            def answer(base_unit, *rest):
                key = repr(base_unit)
                seen[key] = seen.get(key, 0) + 1
                return "yes" if seen[key] <= yes_counts.get(key, 0) else "no"

            h.bind("Tesselon_Simulator", h.recorder("Tesselon_Simulator", Compute(answer)))
        return h
    return make


def simulated_candidates(log):
    return [call.args[0] for call in log.calls("Tesselon_Simulator")][::1000]


class Probe:
    """A candidate whose comparisons are logged and answered from a script."""

    def __init__(self, log, answers):
        self._log = log
        self._answers = iter(answers)

    def __le__(self, other):
        self._log.record("Probe.__le__", (other,))
        return next(self._answers)

    def __repr__(self):
        return "Probe"


class TestOptimalBaseUnit:
    ARGS = ("casino", "table", "EUR")

    @pytest.mark.parametrize("initial_balance, goal, max_loss, base_units, counts, expected", [
        # 15 is above the stop-loss, 25 above the goal, 150 above everything: 0.0, not simulated.
        (100, 20, 10, [5, 10, 15, 25, 150], {"5": 400, "10": 500}, (10, 50.0)),
        # A candidate equal to the goal, the bankroll or the stop-loss is admitted.
        (100, 10, 50, [10, 11], {"10": 1}, (10, 0.1)),
        (10, 50, 50, [10, 11], {"10": 2}, (10, 0.2)),
        (100, 50, 10, [10, 11], {"10": 3}, (10, 0.3)),
        (100.0, 20.5, 10.25, [10.25, 10.26], {"10.25": 999}, (10.25, 99.9)),
    ])
    def test_filter_and_choice(self, impl, ref, initial_balance, goal, max_loss, base_units, counts, expected):
        actual, expected_run = differential(impl, ref, search_host(base_units, counts),
                                            "Tesselon_Optimal_Base_Unit", *self.ARGS,
                                            initial_balance, goal, max_loss)
        assert expected_run.result == expected
        admitted = [b for b in base_units if b <= goal and b <= initial_balance and b <= max_loss]
        assert len(simulated_candidates(expected_run.log)) == len(admitted)

    def test_host_element_returned_by_identity(self, impl, ref):
        base_units = (PlainFloat(0.5), PlainInt(2), float("1.75"))
        actual, expected = differential(impl, ref, search_host(base_units, {"2": 10, "1.75": 10}),
                                        "Tesselon_Optimal_Base_Unit", *self.ARGS, 100, 20, 10)
        assert expected.result == (2, 1.0)
        assert actual.result[0] is base_units[1] and type(actual.result[1]) is float

    def test_tie_goes_to_the_earlier_candidate(self, impl, ref):
        base_units = [0.5, 1.0, 2.0, 5.0]
        actual, expected = differential(impl, ref, search_host(base_units, {"0.5": 10, "1.0": 70, "2.0": 70}),
                                        "Tesselon_Optimal_Base_Unit", *self.ARGS, 100, 20, 10)
        assert expected.result == (1.0, 7.0)
        assert actual.result[0] is base_units[1]

    def test_all_excluded_gives_the_first_with_zero(self, impl, ref):
        base_units = [50.0, 60, 70.5]
        actual, expected = differential(impl, ref, search_host(base_units, {}),
                                        "Tesselon_Optimal_Base_Unit", *self.ARGS, 100, 20, 10)
        assert expected.result == (50.0, 0.0)
        assert actual.result[0] is base_units[0]
        assert expected.log.names() == ["print", "Wheelmate.get_base_units"]

    @pytest.mark.parametrize("answers, comparisons", [
        ([False], 1), ([True, False], 2), ([True, True, False], 3), ([True, True, True], 3)])
    def test_filter_stops_at_the_first_failing_test(self, impl, ref, answers, comparisons):
        def host():
            h = search_host([], {})()
            probe = Probe(h.log, answers)
            h.wheelmate.script("get_base_units", [probe])
            return h

        actual, expected = differential(impl, ref, host, "Tesselon_Optimal_Base_Unit", *self.ARGS,
                                        100, 20, 10)
        probes = expected.log.calls("Probe.__le__")
        assert [call.args for call in probes] == [(("int", 20),), (("int", 100),), (("int", 10),)][:comparisons]
        assert len(expected.log.calls("Tesselon_Simulator")) == (1000 if answers[-1] else 0)

    @pytest.mark.parametrize("random_kind", ["shared", "rebound"])
    def test_real_estimates_agree(self, impl, ref, random_kind):
        def host():
            h = search_host([0.5, 1, 2.675, 30, 1.0])()
            if random_kind == "rebound":
                h.bind("random", LoggingRandom(h.log, seed=4))
            return h

        actual, expected = differential(impl, ref, host, "Tesselon_Optimal_Base_Unit", *self.ARGS,
                                        100, 20, 10, seed=21)
        assert expected.host.printed == [SEARCH_LINE]
        assert expected.log.names()[:2] == ["print", "Wheelmate.get_base_units"]
        assert not expected.log.calls("Tesselon_Percentage")
        base_unit, percent = expected.result
        assert type(percent) is float
        if random_kind == "rebound":
            assert actual.state_after == actual.state_before

    def test_keywords(self, impl, ref):
        differential(impl, ref, search_host([1, 2], {"1": 5}), "Tesselon_Optimal_Base_Unit",
                     max_loss=10, goal=20, initial_balance=100, currency="EUR", table="t", casino="c")

    def test_empty_offer_raises_value_error(self, impl, ref):
        actual, expected = differential(impl, ref, search_host([]), "Tesselon_Optimal_Base_Unit",
                                        *self.ARGS, 100, 20, 10)
        assert type(expected.error) is ValueError and "empty" in str(expected.error)
        assert expected.log.names() == ["print", "Wheelmate.get_base_units"]

    @pytest.mark.parametrize("base_units", [["a"], [1, None], [complex(1, 0)]], ids=repr)
    def test_candidate_that_is_not_a_number(self, impl, ref, base_units):
        actual, expected = differential(impl, ref, search_host(base_units, {}),
                                        "Tesselon_Optimal_Base_Unit", *self.ARGS, 100, 20, 10)
        assert type(expected.error) is TypeError

    @pytest.mark.parametrize("chip", [0, -1, -0.5], ids=repr)  # a negative chip passes the filter
    def test_estimate_failure_propagates(self, impl, ref, chip):
        for host in (bounded_random_host(search_host([chip, 1])), search_host([chip, 1])):
            actual, expected = differential(impl, ref, host, "Tesselon_Optimal_Base_Unit",
                                            *self.ARGS, 100, 20, 10)
            assert str(expected.error) == f"base_unit must be positive, not {chip!r}"
            assert expected.log.names() == ["print", "Wheelmate.get_base_units"]

    def test_host_failure_is_the_same_object(self, impl, ref):
        boom = ConnectionError("table went away")

        def host():
            h = search_host([1])()
            h.wheelmate.script("get_base_units", Answers([Raise(boom)]))
            return h

        actual, expected = differential(impl, ref, host, "Tesselon_Optimal_Base_Unit", *self.ARGS,
                                        100, 20, 10)
        assert actual.error is boom and expected.error is boom
        assert expected.host.printed == [SEARCH_LINE]


# ---------------------------------------------------------------- what the rules never call

class ChattyFloat(float):
    """A float amount with a `<=` of its own, which logs each comparison and answers with a truthy
    non-bool: only the search's filter may call it, as the rules do."""

    log = None

    def __le__(self, other):
        self.log.record("ChattyFloat.__le__", (other,))
        return 1 if float(self) <= other else 0


def chatty_host(chip, make=Host):
    def host():
        h = make()
        chip.log = h.log
        return h
    return host


class TestTheHostsOwnCode:
    @pytest.mark.parametrize("name", ["Tesselon_Simulator", "Tesselon_Percentage"])
    def test_a_base_unit_s_comparison_is_not_called(self, impl, ref, name):
        chip = ChattyFloat(1.0)
        actual, expected = differential(impl, ref, chatty_host(chip), name, chip, 100, 20, 50, seed=4)
        assert expected.log.calls("ChattyFloat.__le__") == []
        assert expected.error is None

    def test_the_search_compares_only_in_its_filter(self, impl, ref):
        chip = ChattyFloat(1.0)
        actual, expected = differential(impl, ref, chatty_host(chip, search_host([chip])),
                                        "Tesselon_Optimal_Base_Unit", "Evo", "t-1", "EUR", 100, 20, 50, seed=4)
        assert [call.args for call in expected.log.calls("ChattyFloat.__le__")] == [
            (("int", 20),), (("int", 100),), (("int", 50),)]
        assert actual.result[0] is chip and type(expected.result[1]) is float


@pytest.fixture
def without_random(impl, ref):
    """Both modules without `random`; afterwards their namespaces as they were, in their order."""
    saved = [dict(vars(module)) for module in (impl, ref)]
    for module in (impl, ref):
        del module.random
    yield
    for module, names in zip((impl, ref), saved):
        namespace = vars(module)
        namespace.clear()
        namespace.update(names)


@pytest.mark.usefixtures("without_random")
class TestWithoutRandom:
    """The rules resolve `random` at each spin: a session that never spins needs none."""

    @pytest.mark.parametrize("name, args, answer", [
        ("Tesselon_Simulator", (1, 100, 20, 5), "no"),
        ("Tesselon_Simulator", (1.0, 100.0, 0.0, 5.0), "yes"),
        ("Tesselon_Percentage", (1, 100, 20, 5), 0.0),
        ("Tesselon_Optimal_Base_Unit", ("Evo", "t-1", "EUR", 100, 20, 5), (1, 0.0)),
    ])
    def test_a_session_without_spins(self, impl, ref, name, args, answer):
        actual, expected = differential(impl, ref, search_host([1, 2.5]), name, *args, seed=6)
        assert expected.result == answer
        assert actual.state_after == actual.state_before

    @pytest.mark.parametrize("name", ["Tesselon_Simulator", "Tesselon_Percentage"])
    def test_the_first_spin_fails(self, impl, ref, name):
        actual, expected = differential(impl, ref, Host, name, 1, 100, 20, 50, seed=6)
        assert type(expected.error) is NameError and str(expected.error) == "name 'random' is not defined"


class Refusal(Exception):
    """What a host's randint or round raises inside a session."""


def failing_in_a_session(where):
    """A host whose `randint` (of a rebound `random`, or patched on the real one) or `round` fails
    inside a session."""
    def make():
        h = Host()
        calls = []
        draw = random.randint  # the real one, also where it is patched

        def randint(a, b):
            calls.append(1)
            if len(calls) == 5:
                raise Refusal("the wheel jammed")
            return draw(a, b)

        def round(x, n=None):  # the host's own round, by its name
            calls.append(1)
            if len(calls) == 30:
                raise Refusal("rounding failed")
            return builtins.round(x, n)

        if where == "rebound random":
            h.bind("random", types.SimpleNamespace(randint=randint))
        elif where == "patched randint":
            h.patch(random, "randint", randint)
        else:
            h.bind("round", round)
        return h
    return make


ENTRY_POINTS = ("Tesselon_Simulator", "Tesselon_Percentage", "Tesselon_Optimal_Base_Unit")


def as_the_rules_show_it(error):
    """The model's traceback as the module shows it: the entry points named as the module's, the
    model's private helpers (the rules have none) left out."""
    return [f"Tesselon.{name}" if name in ENTRY_POINTS else name
            for name in traceback_names(error) if not name.startswith("_")]


class TestTracebacks:
    @pytest.mark.parametrize("where", ["rebound random", "patched randint", "host round"])
    @pytest.mark.parametrize("name, args", [
        ("Tesselon_Simulator", (1, 100, 20, 50)),
        ("Tesselon_Percentage", (1, 100, 20, 50)),
        ("Tesselon_Optimal_Base_Unit", ("Evo", "t-1", "EUR", 100, 20, 50)),
    ])
    def test_a_failure_inside_a_session(self, impl, ref, where, name, args):
        """A session that an estimate plays fails under the simulator's traceback entry, as the
        rules' call of Tesselon_Simulator does."""
        def host():
            h = failing_in_a_session(where)()
            h.wheelmate.script("get_base_units", [1])
            return h
        actual, expected = differential(impl, ref, host, name, *args, seed=3)
        assert type(expected.error) is Refusal
        shown = traceback_names(actual.error)
        ours = [entry for entry in shown if entry.startswith("Tesselon.")]
        assert ours == list(dict.fromkeys([f"Tesselon.{name}", "Tesselon.Tesselon_Simulator"]))
        assert shown == as_the_rules_show_it(expected.error)
