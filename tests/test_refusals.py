"""Which simulated sessions are refused: only those the rules could never end.

A stake too small for the balance to register does not make a session endless: every loss
raises the stake. The module answers such sessions exactly as the rules written out below
do (same answer, same generator state, same calls of a host's `round`), and refuses only a
balance that no stake moves, nor the continuation test stops, before a run of more than 40
losses."""

import builtins
import random

import pytest

from fakes import Host, LoggingRandom
from helpers import IS_NATIVE, differential, impl, ref  # noqa: F401  (fixtures)

WINNING_NUMBERS = [2, 3, 5, 6, 7, 8, 10, 11, 14, 15, 17, 18, 20, 21, 23, 24, 26, 27, 29, 30, 31, 32, 34, 35]
LOSS = 1


def rules_simulator(base_unit, initial_balance, goal, max_loss, round=builtins.round):
    """One session as the rules state it, with nothing refused."""
    initial_balance = round(initial_balance, 2)
    last_balance = initial_balance
    balance = initial_balance
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    level = 1
    bet_amount = round(6 * base_unit, 2)
    while balance >= (initial_balance - max_loss) + round(bet_amount, 2):
        balance = balance - round(bet_amount, 2)
        balance = round(balance, 2)
        result = random.randint(0, 36)
        if result in WINNING_NUMBERS:
            balance = balance + 9 * round(bet_amount / 6, 2)
            balance = round(balance, 2)
            if balance >= round(last_balance, 2):
                last_balance = round(balance, 2)
                level = 1
        else:
            level = level + 1
        bet_amount = round(2 ** (level - 1) * 6 * base_unit, 2)
    if balance >= initial_balance + goal:
        return "yes"
    return "no"


def rules_search(base_units, initial_balance, goal, max_loss):
    """The base-unit search as the rules state it, on the session above."""
    percentages = []
    for base_unit in base_units:
        if base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss:
            result = sum(rules_simulator(base_unit, initial_balance, goal, max_loss) == "yes" for _ in range(1000))
            percentages.append(round(result * 100 / 1000, 2))
        else:
            percentages.append(0.0)
    max_percentage = max(percentages)
    return (base_units[percentages.index(max_percentage)], max_percentage)


def seeded(seed, function, *args):
    """function(*args) on the shared generator seeded with `seed`; the answer and the state after."""
    random.seed(seed)
    answer = function(*args)
    return answer, random.getstate()


# A first stake of 0.0 (or one too small for a balance of 1e20 as a float) moves nothing,
# but a few losses later the stake does, or it fails the continuation test.
ENDING = [
    (0.0008, 100, 1, 50),          # level 1 stakes 0.0, level 2 stakes 0.01
    (0.0001, 100, 20, 50),         # the first stake that moves the balance is that of level 5
    (0.0015, 100.0, 0, 0.05),      # stakes of 0.01 and 0.02 fit, then the floor stops the session
    (1, 1e20, 20, 50),             # float: the stake of level 12 fails the continuation test
    (1, 10 ** 20, 20, 50),         # int: exact until the first win makes the balance a float
    (2.5, 1e17, 5, 50.5),
]


class TestSessionsThatEnd:
    @pytest.mark.parametrize("amounts", ENDING, ids=repr)
    @pytest.mark.parametrize("seed", [0, 1])
    def test_answer_and_generator_are_the_rules(self, impl, amounts, seed):
        assert seeded(seed, impl.Tesselon_Simulator, *amounts) == seeded(seed, rules_simulator, *amounts)

    @pytest.mark.parametrize("amounts", ENDING, ids=repr)
    def test_agrees_with_the_model(self, impl, ref, amounts):
        differential(impl, ref, Host, "Tesselon_Simulator", *amounts, seed=1)

    @pytest.mark.parametrize("amounts", [(0.0008, 100, 1, 50), (0.0001, 100, 20, 50), (1, 1e300, 0, 50)], ids=repr)
    def test_a_host_round_sees_the_rules_calls_only(self, impl, amounts, monkeypatch):
        """The look-ahead uses nothing of the host's: a `round` bound on the module is called
        exactly as the rules call it. Only its answers can tell whether a session ends, so none
        is refused: the last case plays until the host's round gives up."""
        def recording_round():
            calls = []

            def host_round(x, n=None):
                calls.append((x, n))
                if len(calls) == 20_000:
                    raise OverflowError("enough")
                return builtins.round(x, n)
            return host_round, calls

        def outcome(simulate, host_round):
            try:
                return seeded(9, simulate, *amounts)
            except OverflowError as error:
                return str(error), random.getstate()

        host_round, native_calls = recording_round()
        monkeypatch.setattr(impl, "round", host_round, raising=False)
        native = outcome(impl.Tesselon_Simulator, host_round)
        monkeypatch.undo()
        host_round, rules_calls = recording_round()
        rules = outcome(lambda *a: rules_simulator(*a, round=host_round), host_round)
        assert native == rules
        assert native_calls == rules_calls

    def test_the_search_keeps_a_tiny_chip(self, impl):
        """A chip whose first stake is 0.0 is estimated like any other; the search does not stop."""
        host = Host()
        host.wheelmate.script("get_base_units", [0.0005, 1])
        with pytest.MonkeyPatch.context() as patch:
            patch.setattr(impl, "Wheelmate", host.wheelmate)
            patch.setattr(impl, "print", host.print, raising=False)
            native = seeded(5, impl.Tesselon_Optimal_Base_Unit, "Evo", "t-1", "EUR", 100, 6, 6)
        rules = seeded(5, rules_search, [0.0005, 1], 100, 6, 6)
        assert native == rules
        assert native[0][0] == 1


def refusal(base_unit, balance):
    return (f"base_unit {base_unit!r} is too small for a balance of {balance!r}: only after a run of more "
            f"than 40 losses could a stake change the balance or end the session")


def scripted_random_host(spins):
    def make():
        host = Host()
        host.bind("random", LoggingRandom(host.log, spins))
        return host
    return make


class TestRefused:
    @pytest.mark.parametrize("amounts, balance", [
        ((1, 1e300, 20, 50), 1e300),
        ((5e-16, 100, 20, 50), 100),       # the stake of level 41 is still 0.0
        ((1, 1e30, 0, 1e30), 1e30),        # 6 * 2 ** 40 is below half a step of 1e30
    ], ids=repr)
    def test_before_the_first_spin(self, impl, ref, amounts, balance):
        for host in (scripted_random_host([LOSS] * 50), Host):
            actual, expected = differential(impl, ref, host, "Tesselon_Simulator", *amounts)
            assert type(expected.error) is ValueError and str(expected.error) == refusal(amounts[0], balance)
            assert actual.entries == [] and actual.state_after == actual.state_before

    def test_forty_losses_are_within_reach(self, impl, ref):
        """A base unit of 1e-15 moves a balance of 100 with the stake of level 41, after a run of
        40 losses: the session is played (until the scripted spins run out)."""
        actual, expected = differential(impl, ref, scripted_random_host([LOSS] * 45), "Tesselon_Simulator",
                                        1e-15, 100, 20, 50)
        assert "no scripted answer left" in str(expected.error)
        assert len(expected.log) == 46

    @pytest.mark.parametrize("seed", [0, 3])
    def test_under_way_keeps_the_spins_drawn(self, impl, ref, seed):
        """An int bankroll of 10**300 is exact until the first win makes it the float 1e300, which no
        stake within reach moves: the session is refused there, the spins drawn so far drawn."""
        actual, expected = differential(impl, ref, Host, "Tesselon_Simulator", 1, 10 ** 300, 20, 50, seed=seed)
        assert str(expected.error) == refusal(1, 1e300)
        random.seed(seed)
        while random.randint(0, 36) not in WINNING_NUMBERS:
            pass
        assert actual.state_after == random.getstate()
