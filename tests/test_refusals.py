"""Which simulated sessions are refused: only settings that no caller passes, under which a session
that spins would not end (an infinite bankroll or stop-loss, a base unit of zero or less), and only
where the check runs no code of the host's (ints, floats and bools).

Everything else is played as the rules state it, however long they make it. A stake too small to
move a large balance is no reason to refuse: every loss doubles the stake, and losses need not come
in a row where a new high never resets the level. The module answers such sessions exactly as the
rules do (the model with its refusals taken out: same answer, same generator state, same calls of a
host's `round`); the ones that would take longer than anyone waits are played too, answering Ctrl-C
and letting other threads run (tests/test_waits.py, tests/test_interrupts.py)."""

import builtins
import random

import pytest

from support.differential import differential, fresh_model, module_under_test, randint_calls
from support.fakes import Host, LoggingRandom, ScriptExhausted

WINNING_NUMBERS = [2, 3, 5, 6, 7, 8, 10, 11, 14, 15, 17, 18, 20, 21, 23, 24, 26, 27, 29, 30, 31, 32, 34, 35]
LOSS, WIN = 1, 2
IMPL = module_under_test()


@pytest.fixture
def rules():
    """The model with its refusals taken out: the rules exactly as they stand."""
    model = fresh_model()
    model._refuse_endless_session = lambda *args: None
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

# Huge int bankrolls: the first stake makes the balance the float just below the int, which the exact
# comparison with the int high-water mark never finds at or above it, so no win resets the level and
# the losses add up until a stake moves the balance or fails the test: more than 40 levels up, reached
# by losses that need not come in a row. (answer, spins) with seed 1, as the rules give them.
LONG_ENDING = [
    ((0.375, 614994402006006032492067398456224, 0, 39.75), ("no", 159)),
    ((1.0, -177281014764922379942650850256895, 5.2, 6.0), ("yes", 149)),
    ((2.675, int(1e299) + 1, 0, 1), ("no", 2673)),
]


class TestSessionsThatEnd:
    @pytest.mark.parametrize("amounts", ENDING, ids=repr)
    @pytest.mark.parametrize("seed", [0, 1])
    def test_answer_and_generator_are_the_rules(self, rules, amounts, seed):
        assert seeded(seed, IMPL.Tesselon_Simulator, *amounts) == seeded(seed, rules.Tesselon_Simulator, *amounts)

    @pytest.mark.parametrize("amounts", ENDING, ids=repr)
    def test_agrees_with_the_model(self, amounts):
        differential(IMPL, fresh_model(), Host, "Tesselon_Simulator", *amounts, seed=1)

    @pytest.mark.parametrize("amounts, answer", LONG_ENDING, ids=repr)
    def test_beyond_forty_losses(self, rules, amounts, answer):
        answers = []
        random.seed(1)
        spins = randint_calls(lambda *args: answers.append(rules.Tesselon_Simulator(*args)), *amounts)
        assert (answers[0], spins) == answer
        actual, expected = differential(IMPL, fresh_model(), Host, "Tesselon_Simulator", *amounts, seed=1)
        assert expected.result == answer[0]
        assert seeded(1, IMPL.Tesselon_Simulator, *amounts) == seeded(1, rules.Tesselon_Simulator, *amounts)

    @pytest.mark.slow
    def test_beyond_forty_losses_in_an_estimate(self):
        actual, expected = differential(IMPL, fresh_model(), Host, "Tesselon_Percentage", *LONG_ENDING[0][0], seed=1)
        assert type(expected.result) is float and expected.error is None

    @pytest.mark.parametrize("amounts", [(0.0008, 100, 1, 50), (0.0001, 100, 20, 50), (1, 1e300, 0, 50)], ids=repr)
    def test_a_host_round_sees_the_rules_calls_only(self, rules, amounts, monkeypatch):
        """Nothing of the host's is called beyond what the rules call: a `round` bound on the module
        is called exactly as the rules call it. The last case plays until the host's round gives
        up."""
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

    @pytest.mark.slow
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


def scripted_random_host(spins):
    def make():
        host = Host()
        host.bind("random", LoggingRandom(host.log, spins))
        return host
    return make


class TestPlayedHoweverLong:
    """Settings once refused as needing a run of more than 40 losses: the rules go on spinning, and
    so does the module, until (here) the scripted spins run out."""

    @pytest.mark.parametrize("amounts, spins", [
        ((1, 1e300, 20, 50), [LOSS] * 50),
        ((5e-16, 100, 20, 50), [LOSS] * 50),     # the stake of level 41 is still 0.0
        ((1, 1e30, 0, 1e30), [LOSS] * 50),       # 6 * 2 ** 40 is below half a step of 1e30
        ((1, 10 ** 300, 20, 50), [LOSS, LOSS, WIN] + [LOSS] * 47),  # the win makes it the float 1e300
        ((1, 1e300, 20, 50), [WIN, LOSS] * 25),  # back at the high each win: the level starts again
    ], ids=repr)
    def test_until_the_spins_run_out(self, amounts, spins):
        actual, expected = differential(IMPL, fresh_model(), scripted_random_host(spins), "Tesselon_Simulator",
                                        *amounts)
        assert type(expected.error) is ScriptExhausted
        assert len(expected.log) == len(spins) + 1
        assert actual.state_after == actual.state_before

    def test_forty_losses_are_within_reach(self):
        """A base unit of 1e-15 moves a balance of 100 with the stake of level 41, after a run of
        40 losses: the session is played (until the scripted spins run out)."""
        actual, expected = differential(IMPL, fresh_model(), scripted_random_host([LOSS] * 45), "Tesselon_Simulator",
                                        1e-15, 100, 20, 50)
        assert "no scripted answer left" in str(expected.error)
        assert len(expected.log) == 46
