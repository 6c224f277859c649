"""The native simulation engine against the model and against the generic path.

Each configuration below plays the same sessions from the same generator state: the engine
proper (the estimate's sessions on a mirror of the generator), a single session per call
(randint calls first, then the mirror), and the generic path on interpreter numbers (forced
by a `random` that is not the module itself but draws from the same generator).
"""
import builtins
import random
import sys
import types

import pytest

import Tesselon
from support.children import ctrl_c_after
from support.differential import randint_calls, traceback_names
from model import load_model

SIMULATOR = Tesselon.Tesselon_Simulator

# (base_unit, initial_balance, goal, max_loss)
EDGE_CASES = [
    pytest.param((2 ** 29, 2 ** 33 - 1, 10, 2 ** 33 - 5), id="a win carries the balance out of range"),
    pytest.param((2 ** 30, 2 ** 33, 10, 2 ** 33), id="first stake beyond the range"),
    pytest.param((10, 2 ** 33 - 300, 5000, 1000), id="wins cross the range edge"),
    pytest.param((10.0, 2.0 ** 33 - 300.5, 5000, 1000.25), id="float balance crossing the edge"),
    pytest.param((0.0625, 100.125, 20, 50.005), id="half-cent ties in stakes and balances"),
    pytest.param((0.03125, 10.005, 0.005, 9.995), id="ties with a goal of half a cent"),
    pytest.param((0.35, 100, 20, 50), id="0.35 chip"),
    pytest.param((0.1, 100, 20, 50), id="0.1 chip"),
    pytest.param((1, 100, 20, 50), id="ints until the first win"),
    pytest.param((5, 1000, 200, 500), id="5 chip"),
    pytest.param((2.675, 1000.675, 2.675, 300.675), id="values below their decimal spelling"),
    pytest.param((1, 2 ** 53 - 1, 20, 50), id="int bankroll near 2**53"),
    pytest.param((2.0, float(2 ** 53 - 8), 20, 50), id="float bankroll near 2**53"),
    pytest.param((1, -0.0, 20, 100), id="negative zero bankroll"),
    # The first win makes the int bankroll the float just below it, which never reaches the int high
    # again: the losses add up, with no reset, until a stake fails the test, or moves the balance.
    pytest.param((1, int(1e30) + 1, 20, 40), id="a win leaves a float balance below the int high"),
    pytest.param((1, int(1e30) + 1, 20, 10 ** 13), id="a win leaves a float balance no stake can move"),
    pytest.param((0.01, 0.004, -5, 1), id="sub-cent bankroll"),
    pytest.param((3, 100, 20, 5), id="no stake fits"),
]


class GeneratorOnly(types.SimpleNamespace):
    """Not the random module, so the engine keeps off; the same generator behind it."""


def forced(path, monkeypatch):
    if path == "generic":
        monkeypatch.setattr(Tesselon, "random", GeneratorOnly(randint=random.randint))
    elif path == "per call":
        monkeypatch.setattr(Tesselon, "Tesselon_Simulator", lambda *args: SIMULATOR(*args))


def outcome(function, args, seed):
    random.seed(seed)
    try:
        result = function(*args)
    except Exception as error:  # compared by type and text
        result = (type(error), str(error))
    return result, type(result), random.getstate()


@pytest.fixture(scope="module")
def ref():
    """One copy of the model, quiet, serves every test of the file: the reference."""
    copy = load_model()
    copy.print = lambda *args, **kwargs: None
    return copy


@pytest.fixture(autouse=True)
def quiet(monkeypatch):
    monkeypatch.setattr(Tesselon, "print", lambda *args, **kwargs: None, raising=False)


@pytest.mark.parametrize("path", ["native", "generic"])
@pytest.mark.parametrize("args", EDGE_CASES)
def test_single_sessions_agree_with_the_model(ref, monkeypatch, path, args):
    forced(path, monkeypatch)
    for seed in range(40):
        assert outcome(Tesselon.Tesselon_Simulator, args, seed) == outcome(ref.Tesselon_Simulator, args, seed)


def test_calls_with_changing_settings_each_play_their_own(ref):
    # A host's loop over settings: each call must play by its own, whatever the call before it
    # was, a refused or out-of-range one included.
    cycle = [(1, 100, 20, 50), (0.1, 100, 20, 50), (1, 100, 20, 50), (1, 100, 30, 50), (1, 100, 20, 40),
             (0.0625, 100.125, 20, 50.005), (0.01, 0.004, -5, 1), (1, 100, 20, 50), (2 ** 30, 2 ** 33, 10, 2 ** 33),
             (1, 100, 20, 50), (5, 1000, 200, 500), (0.35, 100, 20, 50), (0.1, 100, 20, 50)]

    def answers(module, seed):
        random.seed(seed)
        return [module.Tesselon_Simulator(*args) for args in cycle * 3], random.getstate()
    for seed in range(5):
        assert answers(Tesselon, seed) == answers(ref, seed)


@pytest.mark.parametrize("path", ["native", "per call", "generic"])
@pytest.mark.parametrize("args", [
    pytest.param((2 ** 29, 2 ** 33 - 1, 10, 2 ** 33 - 5), id="hand-overs inside the estimate"),
    pytest.param((10, 2 ** 33 - 300, 5000, 1000), id="balances near the range edge inside the estimate"),
    pytest.param((0.0625, 100.125, 20, 50.005), id="ties"),
    pytest.param((0.35, 100, 20, 50), id="0.35 chip"),
    pytest.param((2, 50, 10, 25), id="ints"),
])
@pytest.mark.slow
def test_estimates_agree_with_the_model(ref, monkeypatch, path, args):
    forced(path, monkeypatch)
    assert outcome(Tesselon.Tesselon_Percentage, args, 11) == outcome(ref.Tesselon_Percentage, args, 11)


def test_the_search_keeps_the_generator_across_candidates(ref, monkeypatch):
    chips = [0.1, 0.25, 1, 2.5, 30]
    host = types.SimpleNamespace(get_base_units=lambda *args: list(chips))
    monkeypatch.setattr(Tesselon, "Wheelmate", host)
    monkeypatch.setattr(ref, "Wheelmate", host)
    args = ("casino", "table", "EUR", 100, 20, 25)
    assert outcome(Tesselon.Tesselon_Optimal_Base_Unit, args, 3) == outcome(ref.Tesselon_Optimal_Base_Unit, args, 3)


def test_the_engine_draws_without_calling_randint(monkeypatch):
    assert randint_calls(Tesselon.Tesselon_Percentage, 0.35, 100, 20, 50) == 0
    forced("generic", monkeypatch)
    assert randint_calls(Tesselon.Tesselon_Percentage, 0.35, 100, 20, 50) > 1000


@pytest.mark.parametrize("patch", ["_randbelow", "randrange", "getrandbits"])
def test_a_replaced_generator_method_is_honoured(ref, monkeypatch, patch):
    original = getattr(random.Random, patch)
    calls = []

    def counting(self, *args):
        calls.append(args)
        return original(self, *args)
    monkeypatch.setattr(random.Random, patch, counting)
    args = (1, 100, 20, 50)
    expected = outcome(ref.Tesselon_Percentage, args, 5)
    model_calls = len(calls)
    calls.clear()
    assert outcome(Tesselon.Tesselon_Percentage, args, 5) == expected
    assert len(calls) == model_calls > 0


def test_an_instance_attribute_shadowing_the_generator_is_honoured(ref, monkeypatch):
    original = random._inst.randrange
    calls = []
    monkeypatch.setattr(random._inst, "randrange", lambda *args: calls.append(args) or original(*args),
                        raising=False)
    outcome(Tesselon.Tesselon_Simulator, (1, 100, 20, 50), 5)
    assert calls and calls[0] == (0, 37)


def _wheel_of_36(self, a, b):
    return self.randrange(a, b)


def _served_wheel_of_36(self, name):
    found = object.__getattribute__(self, name)
    return (lambda start, stop: found(start, stop - 1)) if name == "randrange" else found


# Changes that leave the class attributes the engine captured looking the same from the class,
# but not what an instance runs, or that take away what the rules' code needs.
MACHINERY_CHANGES = [
    pytest.param(lambda patch: patch.setattr(random.Random, "randrange", staticmethod(random.Random.randrange)),
                 id="a staticmethod around randrange"),
    pytest.param(lambda patch: patch.setattr(random.Random, "getrandbits", staticmethod(random.Random.getrandbits)),
                 id="a staticmethod around getrandbits"),
    pytest.param(lambda patch: patch.setattr(random.Random, "__getattribute__", _served_wheel_of_36),
                 id="the class serves its attributes itself"),
    pytest.param(lambda patch: patch.setattr(random.Random.randint, "__code__", _wheel_of_36.__code__),
                 id="randint's code replaced"),
    pytest.param(lambda patch: patch.setattr(random.Random.randrange, "__defaults__", (None, 2)),
                 id="randrange's defaults replaced"),
    pytest.param(lambda patch: patch.delattr(random, "_inst"), id="the shared instance's name deleted"),
    pytest.param(lambda patch: patch.delattr(random, "_index"), id="the index helper deleted"),
]


@pytest.mark.parametrize("name", ["Tesselon_Simulator", "Tesselon_Percentage"])
@pytest.mark.parametrize("change", MACHINERY_CHANGES)
def test_a_changed_generator_machinery_is_honoured(ref, monkeypatch, name, change):
    change(monkeypatch)
    args = (1, 100, 20, 50)
    for seed in range(3):
        assert outcome(getattr(Tesselon, name), args, seed) == outcome(getattr(ref, name), args, seed)


_RANDRANGE = random.Random.randrange


def _shifted(start, stop, drawn):
    return start + (drawn - start + 1) % (stop - start)


def _shifted_randint(a, b):
    """The untouched generator's draws, each number moved on by one: other wins, as many draws."""
    return _shifted(a, b + 1, _RANDRANGE(random._inst, a, b + 1))


def _tenths(number, digits=None):
    return builtins.round(number, 1 if digits == 2 else digits)


class _Shifted(random.Random):
    def randrange(self, start, stop):
        return _shifted(start, stop, _RANDRANGE(self, start, stop))


def _shifted_instance_randrange(start, stop):
    return _Shifted.randrange(random._inst, start, stop)


def _shadowing_dict():
    return {**vars(random._inst), "randrange": _shifted_instance_randrange}


# One change for each thing whose version tells a single call that its checks still hold:
# the namespace's dict and builtins, random's dict, the class, the instance's dict, and what no
# version covers (the instance's class, the methods' code and defaults). A change to a namespace
# is made in the model's as well.
LATER_CHANGES = [
    pytest.param(lambda patch, namespaces: [patch.setattr(n, "random", GeneratorOnly(randint=_shifted_randint))
                                            for n in namespaces], id="the namespace's random"),
    pytest.param(lambda patch, namespaces: [patch.setattr(n, "round", _tenths, raising=False) for n in namespaces],
                 id="a round in the namespace"),
    pytest.param(lambda patch, namespaces: patch.setattr(builtins, "round", _tenths), id="the builtins' round"),
    pytest.param(lambda patch, namespaces: patch.setattr(random, "randint", _shifted_randint),
                 id="random.randint"),
    pytest.param(lambda patch, namespaces: patch.setattr(random, "_index", lambda n: 1 if n == 0 else n),
                 id="random._index"),
    pytest.param(lambda patch, namespaces: patch.setattr(random.Random, "randrange", _Shifted.randrange),
                 id="the class's randrange"),
    pytest.param(lambda patch, namespaces: patch.setattr(random._inst, "randrange", _shifted_instance_randrange,
                                                         raising=False), id="an instance attribute"),
    pytest.param(lambda patch, namespaces: patch.setattr(random._inst, "__dict__", _shadowing_dict()),
                 id="the instance's dict replaced"),
    pytest.param(lambda patch, namespaces: patch.setattr(random._inst, "__class__", _Shifted),
                 id="the instance's class"),
    *(pytest.param(lambda patch, namespaces, change=case.values[0]: change(patch), id=case.id)
      for case in MACHINERY_CHANGES),
]


@pytest.mark.parametrize("change", LATER_CHANGES)
def test_a_change_after_a_call_on_the_mirror_is_honoured_by_the_next(ref, monkeypatch, change):
    args = (0.35, 100, 20, 50)
    # On the mirror, twice: the first call after a change to a class (a test before this one
    # undoes its own) finds the class without a version tag, and only the second can keep the
    # versions by which the next call would know that nothing changed.
    for _ in range(2):
        assert randint_calls(SIMULATOR, *args) == 0
    change(monkeypatch, (Tesselon, ref))
    for seed in range(3):
        assert outcome(SIMULATOR, args, seed) == outcome(ref.Tesselon_Simulator, args, seed)


def test_a_call_from_code_with_other_builtins_rounds_with_theirs():
    args = (0.35, 100, 20, 50)
    for _ in range(2):
        assert randint_calls(SIMULATOR, *args) == 0
    calls = []

    def counting_round(*arguments):
        calls.append(arguments)
        return builtins.round(*arguments)
    exec("simulate(*args)", {"__builtins__": {**vars(builtins), "round": counting_round},
                             "simulate": SIMULATOR, "args": args})
    assert calls


@pytest.mark.skipif(sys.platform == "win32", reason="sends SIGINT")
def test_ctrl_c_ends_a_long_simulation_with_the_generator_advanced():
    random.seed(8)
    before = random.getstate()
    with pytest.raises(KeyboardInterrupt) as interrupted, ctrl_c_after(0.5):
        # A bankroll of a million and a stake of six cents: hundreds of millions of spins.
        Tesselon.Tesselon_Percentage(0.01, 1_000_000, 1, 1_000_000)
    # Raised in a session, as inside the rules' call of the simulator.
    assert traceback_names(interrupted.value)[-2:] == ["Tesselon.Tesselon_Percentage", "Tesselon.Tesselon_Simulator"]
    after = random.getstate()
    assert after != before
    random.setstate(after)  # a state the generator accepts
