"""Which simulated sessions are refused: only those the rules could never end.

A stake too small for the balance to register does not make a session endless: every loss
raises the stake. The module answers such sessions exactly as the rules do (the model with
its refusals taken out: same answer, same generator state, same calls of a host's `round`),
and refuses only a balance that no stake moves, nor the continuation test stops, before a
run of more than 40 losses."""

import builtins
import random

import pytest

from fakes import Host, LoggingRandom
from helpers import differential, fresh_model, module_under_test

WINNING_NUMBERS = [2, 3, 5, 6, 7, 8, 10, 11, 14, 15, 17, 18, 20, 21, 23, 24, 26, 27, 29, 30, 31, 32, 34, 35]
LOSS = 1
IMPL = module_under_test()


@pytest.fixture
def rules():
    """The model with its refusals taken out: the rules exactly as they stand."""
    model = fresh_model()
    model._refuse_endless_session = lambda *args: None
    model._ends_within_reach = lambda *args: True
    return model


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
    (0.0005, 100.0, 0, 0.05),      # level 1 stakes 0.0; a stop-loss of 5 cents ends it soon after
    (1, 1e20, 20, 50),             # float: the stake of level 12 fails the continuation test
    (1, 10 ** 20, 20, 50),         # int: exact until the first win makes the balance a float
    (1, 1e17, 5, 50.5),            # 1e17 - 6 rounds back to 1e17; 1e17 - 12 does not
]


class TestSessionsThatEnd:
    @pytest.mark.parametrize("amounts", ENDING, ids=repr)
    @pytest.mark.parametrize("seed", [0, 1])
    def test_answer_and_generator_are_the_rules(self, rules, amounts, seed):
        assert seeded(seed, IMPL.Tesselon_Simulator, *amounts) == seeded(seed, rules.Tesselon_Simulator, *amounts)

    @pytest.mark.parametrize("amounts", ENDING, ids=repr)
    def test_agrees_with_the_model(self, amounts):
        differential(IMPL, fresh_model(), Host, "Tesselon_Simulator", *amounts, seed=1)

    @pytest.mark.parametrize("amounts", [(0.0008, 100, 1, 50), (0.0001, 100, 20, 50), (1, 1e300, 0, 50)], ids=repr)
    def test_a_host_round_sees_the_rules_calls_only(self, rules, amounts, monkeypatch):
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

        def outcome(simulate):
            try:
                return seeded(9, simulate, *amounts)
            except OverflowError as error:
                return str(error), random.getstate()

        answers = []
        for module in (IMPL, rules):
            host_round, calls = recording_round()
            with monkeypatch.context() as patch:
                patch.setattr(module, "round", host_round, raising=False)
                answers.append((outcome(module.Tesselon_Simulator), calls))
        assert answers[0] == answers[1]

    def test_the_search_keeps_a_tiny_chip(self, rules):
        """A chip whose first stake is 0.0 is estimated like any other; the search does not stop."""
        answers = []
        for module in (IMPL, rules):
            host = Host()
            host.wheelmate.script("get_base_units", [0.0005, 1])
            with pytest.MonkeyPatch.context() as patch:
                patch.setattr(module, "Wheelmate", host.wheelmate)
                patch.setattr(module, "print", host.print, raising=False)
                answers.append(seeded(5, module.Tesselon_Optimal_Base_Unit, "Evo", "t-1", "EUR", 100, 6, 6))
        assert answers[0] == answers[1]
        assert answers[0][0][0] == 1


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
    def test_before_the_first_spin(self, amounts, balance):
        for host in (scripted_random_host([LOSS] * 50), Host):
            actual, expected = differential(IMPL, fresh_model(), host, "Tesselon_Simulator", *amounts)
            assert type(expected.error) is ValueError and str(expected.error) == refusal(amounts[0], balance)
            assert actual.entries == [] and actual.state_after == actual.state_before

    def test_forty_losses_are_within_reach(self):
        """A base unit of 1e-15 moves a balance of 100 with the stake of level 41, after a run of
        40 losses: the session is played (until the scripted spins run out)."""
        actual, expected = differential(IMPL, fresh_model(), scripted_random_host([LOSS] * 45), "Tesselon_Simulator",
                                        1e-15, 100, 20, 50)
        assert "no scripted answer left" in str(expected.error)
        assert len(expected.log) == 46

    @pytest.mark.parametrize("seed", [0, 3])
    def test_under_way_keeps_the_spins_drawn(self, seed):
        """An int bankroll of 10**300 is exact until the first win makes it the float 1e300, which no
        stake within reach moves: the session is refused there, the spins drawn so far drawn."""
        actual, expected = differential(IMPL, fresh_model(), Host, "Tesselon_Simulator", 1, 10 ** 300, 20, 50,
                                        seed=seed)
        assert str(expected.error) == refusal(1, 1e300)
        random.seed(seed)
        while random.randint(0, 36) not in WINNING_NUMBERS:
            pass
        assert actual.state_after == random.getstate()
