"""What the native engine must notice of the host's `random`, `round` and simulator.

The engine draws from a mirror of the shared generator only while the rules' own Python code
would run the untouched `random.randint`; whatever the host did before the import, or does
while a run is under way (a signal handler, a host call between the candidates of a search),
the spins from then on go through the namespace exactly as the rules make them.
"""
import collections
import random
import signal
import sys
import types
from pathlib import Path

import pytest

import Tesselon
from model import load_model
from support.differential import side_by_side

ROOT = Path(__file__).resolve().parent.parent

# An estimate whose sessions add up to 1476086 spins from seed 1: the engine checks for
# signals after about 1.2 million, so a handler runs with a few hundred thousand to go.
LONG_ESTIMATE = ((0.01, 100, 10, 60), 1)
# The same sessions in whole units: the stakes are ints, so a balance stays an int until a win.
INT_LONG_ESTIMATE = ((1, 10000, 1000, 6000), 1)
# From seed 149 the handler finds a session only a few spins old, begun since the engine last
# took a block of draws, which has won once: its balance is a float.
YOUNG_SESSION_ESTIMATE = ((1, 10000, 1000, 6000), 149)
# A session of about twenty million spins from seed 8: a handler always finds it under way.
ENDLESS_SESSION = (0.01, 1_000_000, 1, 1_000_000)
LOSS = 1


@pytest.fixture(autouse=True)
def quiet(monkeypatch):
    monkeypatch.setattr(Tesselon, "print", lambda *args, **kwargs: None, raising=False)


@pytest.fixture
def alarm():
    """Runs `handler` once, from SIGALRM, a millisecond after `start()`."""
    previous = signal.getsignal(signal.SIGALRM)

    class Alarm:
        def __init__(self):
            self.states = []  # the generator's state each time the handler ran

        def arm(self, handler):
            def on_alarm(signum, frame):
                self.states.append(random.getstate())
                handler()
            signal.signal(signal.SIGALRM, on_alarm)

        @staticmethod
        def start(*args, **kwargs):
            signal.setitimer(signal.ITIMER_REAL, 0.001)

    yield Alarm()
    signal.setitimer(signal.ITIMER_REAL, 0)
    signal.signal(signal.SIGALRM, previous)


class CountingRandom(types.SimpleNamespace):
    """Not the random module: each randint is counted and drawn from the shared generator."""

    def __init__(self, spins=None):
        super().__init__(calls=0, first_state=None, spins=spins)

    def randint(self, a, b):
        if self.calls == 0:
            self.first_state = random.getstate()
        self.calls += 1
        return random.randint(a, b) if self.spins is None else self.spins


def draws(state, count):
    """The generator's state after `count` spins of the rules from `state`."""
    replay = random.Random()
    replay.setstate(state)
    for _ in range(count):
        replay.randint(0, 36)
    return replay.getstate()


pytestmark = pytest.mark.skipif(sys.platform == "win32", reason="SIGALRM")


@pytest.mark.slow
def test_a_signal_handler_rebinding_random_mid_estimate(monkeypatch, alarm):
    args, seed = LONG_ESTIMATE
    random.seed(seed)
    expected = Tesselon.Tesselon_Percentage(*args)
    expected_state = random.getstate()

    rebound = CountingRandom()
    alarm.arm(lambda: setattr(Tesselon, "random", rebound))
    monkeypatch.setattr(Tesselon, "random", Tesselon.random)
    monkeypatch.setattr(Tesselon, "print", alarm.start)
    random.seed(seed)
    assert Tesselon.Tesselon_Percentage(*args) == expected
    assert random.getstate() == expected_state
    # Not one spin was drawn behind the handler's back, and every spin after it was a call.
    assert len(alarm.states) == 1 and rebound.first_state == alarm.states[0]
    assert draws(alarm.states[0], rebound.calls) == expected_state


@pytest.mark.parametrize("name", ["round", "Tesselon_Simulator"])
@pytest.mark.slow
def test_a_signal_handler_rebinding_round_or_the_simulator_mid_estimate(monkeypatch, alarm, name):
    args, seed = LONG_ESTIMATE
    random.seed(seed)
    expected = Tesselon.Tesselon_Percentage(*args)
    expected_state = random.getstate()

    original = getattr(Tesselon, name, None) or round
    calls = []

    def counting(*call_args):
        calls.append(call_args)
        return original(*call_args)
    alarm.arm(lambda: setattr(Tesselon, name, counting))
    monkeypatch.setattr(Tesselon, "print", alarm.start)
    random.seed(seed)
    seeded = random.getstate()
    # On a busy machine the alarm may ring before the estimate's first spin, when no session is
    # under way yet: the handler has then not run mid-estimate, and the run is made again.
    for _ in range(20):
        del calls[:], alarm.states[:]
        monkeypatch.setattr(Tesselon, name, original, raising=False)
        random.seed(seed)
        answer = Tesselon.Tesselon_Percentage(*args)
        if alarm.states != [seeded]:
            break
    assert answer == expected
    assert random.getstate() == expected_state
    assert len(alarm.states) == 1
    if name == "round":
        assert len(calls) > 100_000  # several a spin, for each spin after the handler
    else:
        # The session under way when the handler ran is finished by the call that began it.
        assert 0 < len(calls) < 1000 and all(call == args for call in calls)


@pytest.mark.parametrize("estimate", [LONG_ESTIMATE, INT_LONG_ESTIMATE, YOUNG_SESSION_ESTIMATE],
                         ids=["floats", "ints", "ints, a young session"])
@pytest.mark.slow
def test_after_a_rebinding_of_round_the_rules_go_on_with_the_objects_python_holds(monkeypatch, alarm, estimate):
    # From the spin the handler ran at, the new round sees what the rules' own code would pass
    # it: the model's last calls, values and types alike (an int balance that a win has made a
    # float, a mark that a high has replaced).
    args, seed = estimate
    calls = []

    def recording(x, *rest):
        calls.append((type(x), x, rest))
        return round(x, *rest)
    alarm.arm(lambda: setattr(Tesselon, "round", recording))
    monkeypatch.setattr(Tesselon, "round", round, raising=False)
    monkeypatch.setattr(Tesselon, "print", alarm.start)
    random.seed(seed)
    answer = Tesselon.Tesselon_Percentage(*args)
    state = random.getstate()
    assert len(alarm.states) == 1 and len(calls) > 100_000

    model = load_model()
    last = collections.deque(maxlen=len(calls))

    def model_round(x, *rest):
        last.append((type(x), x, rest))
        return round(x, *rest)
    model.round, model.print = model_round, lambda *args, **kwargs: None
    random.seed(seed)
    assert model.Tesselon_Percentage(*args) == answer
    assert random.getstate() == state
    assert list(last) == calls


@pytest.mark.timeout(60)
def test_a_signal_handler_rebinding_random_mid_session(monkeypatch, alarm):
    losing = CountingRandom(spins=LOSS)
    alarm.arm(lambda: setattr(Tesselon, "random", losing))
    monkeypatch.setattr(Tesselon, "random", Tesselon.random)
    random.seed(8)
    alarm.start()
    # Losses from the handler on: the stakes climb to the stop-loss within a few dozen spins.
    assert Tesselon.Tesselon_Simulator(*ENDLESS_SESSION) == "no"
    assert len(alarm.states) == 1
    assert random.getstate() == alarm.states[0]
    assert 0 < losing.calls < 64


@pytest.mark.timeout(60)
def test_a_signal_handler_simulating_other_settings_mid_session(alarm):
    # The handler plays sessions of its own from a copy of the generator and puts the state back:
    # the session under way must go on by its own settings, as if the handler had not run.
    inner = [(1, 100, 20, 50), (0.1, 100, 20, 50), (1, 100, 20, 50)]
    seen = []

    def simulate_others():
        state = random.getstate()
        seen.append((state, [Tesselon.Tesselon_Simulator(*args) for args in inner]))
        random.setstate(state)
    random.seed(8)
    expected = Tesselon.Tesselon_Simulator(*ENDLESS_SESSION), random.getstate()
    alarm.arm(simulate_others)
    random.seed(8)
    alarm.start()
    assert (Tesselon.Tesselon_Simulator(*ENDLESS_SESSION), random.getstate()) == expected
    assert len(seen) == 1
    model = load_model()
    model.print = lambda *args, **kwargs: None
    random.setstate(seen[0][0])
    assert seen[0][1] == [model.Tesselon_Simulator(*args) for args in inner]


def test_the_search_sees_a_rebinding_between_candidates(monkeypatch):
    chips = [0.5, 1, 2]

    def offer(namespace, replacement):
        class Offer(list):
            def __iter__(self):
                for index, chip in enumerate(list.__iter__(self)):
                    if index == 1:
                        namespace.random = replacement
                    yield chip
        return types.SimpleNamespace(get_base_units=lambda *args: Offer(chips))

    model = load_model()
    model.print = lambda *args, **kwargs: None
    results = []
    for module in (Tesselon, model):
        rebound = CountingRandom()
        monkeypatch.setattr(module, "Wheelmate", offer(module, rebound))
        monkeypatch.setattr(module, "random", module.random)
        random.seed(9)
        results.append((module.Tesselon_Optimal_Base_Unit("casino", "table", "EUR", 100, 20, 25),
                        random.getstate(), rebound.calls))
    assert results[0] == results[1]
    assert results[0][2] > 1000


# ---------------------------------------------------------------- a host that changed random first

# What a host may do to `random` at its start, before it loads the strategy; each is run in a
# child process of its own. A randint of the host's own counts its calls: the module makes as
# many as the model.
OWN_RANDINT = {
    "a plain function for randint": """
import random
shared = random
original = random.randint
calls = []
def randint(a, b):
    calls.append((a, b))
    return original(a, b)
random.randint = randint
""",
    "a module of its own holding only randint": """
import random as real, sys, types
import Live_Graph, model, support.differential, Wheelmate  # these need the real module themselves
shared = real
calls = []
def randint(a, b):
    calls.append((a, b))
    return real.randint(a, b)
sys.modules["random"] = types.ModuleType("random")
sys.modules["random"].randint = randint
""",
}
CHANGED_GENERATOR = {
    "a method replaced by one of the same name": """
class Random(random.Random):
    def _randbelow_with_getrandbits(self, n):
        return random.Random._randbelow_with_getrandbits(self, n - 1)
random.Random._randbelow = Random._randbelow_with_getrandbits
""",
    "a method's code replaced": """
def randint(self, a, b):
    return self.randrange(a, b)
random.Random.randint.__code__ = randint.__code__
""",
    "a method's defaults replaced": "random.Random.randrange.__defaults__ = (None, 2)",
    "_index replaced": "index = random._index\nrandom._index = lambda value: index(value) + 1",
}
# The engine decides when it runs: the randint put back is the untouched one again.
PUT_BACK = """
from support.differential import randint_calls
if Tesselon.random is shared:
    shared.randint = shared._inst.randint
    Tesselon.print = len
    out["restored"] = randint_calls(Tesselon.Tesselon_Percentage, 1, 100, 20, 50)
"""


@pytest.mark.parametrize("change", [*OWN_RANDINT, *CHANGED_GENERATOR])
def test_the_import_works_whatever_random_holds(tmp_path, change):
    if change in OWN_RANDINT:
        out = side_by_side(tmp_path, "Tesselon_Simulator", (1, 100, 20, 50), before_import=OWN_RANDINT[change],
                           after_runs=PUT_BACK)
        assert all(calls > 0 for *_, calls in out["native"])
    else:
        out = side_by_side(tmp_path, "Tesselon_Simulator", (1, 100, 20, 50), before_import=CHANGED_GENERATOR[change])
    assert out["native"] == out["model"]
    assert out.get("restored", 0) == 0
