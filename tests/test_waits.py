"""Waits let the host's other threads run, and Ctrl-C ends what would run for ever.

A thread of the test must make progress (and is the one that ends the wait) while the strategy
waits on the settings file, on `is_light` (also when the host's `is_light` is a builtin of the
interpreter, which runs no Python code and so never lets the interpreter switch threads by
itself) and on the table. Every such test is bounded by an alarm: a wait that starves the
thread ends with an error instead of hanging the suite."""

import contextlib
import functools
import operator
import os
import random
import signal
import sys
import threading
import time
import types

import pytest

import Tesselon
from support.children import ctrl_c_after
from support.differential import fresh_model, run_call
from support.fakes import Host

pytestmark = pytest.mark.skipif(os.name == "nt", reason="bounded by POSIX alarms and signals")

LOSS, WIN = 1, 2


class Starved(TimeoutError):
    pass


@contextlib.contextmanager
def alarm(seconds=20):
    """Ends whatever runs on the main thread with Starved after `seconds`."""
    def ring(signum, frame):
        raise Starved(f"still waiting after {seconds} s: the other thread never got to run")
    previous = signal.signal(signal.SIGALRM, ring)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


class Worker(threading.Thread):
    """Counts in pure Python (so it needs the interpreter lock for every step) and, once it has
    counted `steps`, does `then()`: the wait under test can only end after that."""

    def __init__(self, then, steps=300_000):
        super().__init__(daemon=True)
        self.then, self.steps, self.progress = then, steps, 0
        self.stop = threading.Event()

    def run(self):
        while self.progress < self.steps and not self.stop.is_set():
            self.progress += 1
        if not self.stop.is_set():
            self.then()

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.join()


SESSION_WITHOUT_PASSES = ("Evo", "t-1", "EUR", 1, 100, 20, 5, -1, "me@example.org", "v1", False)


def quick_host():
    """A host whose session makes no pass (the stop-loss is below the first stake)."""
    h = Host()
    h.unbind("time")  # the module's own `time`: its sleeps release the interpreter for real
    h.unbind("print")
    return h


class TestTheSettingsFile:
    def test_a_thread_writes_the_record_while_the_poll_waits(self, tmp_path, monkeypatch):
        monkeypatch.setenv("APPDATA", str(tmp_path))
        path = tmp_path / "Parlaywise_Roulette" / "form_data.txt"
        path.parent.mkdir()
        path.write_text("")

        def deliver():
            scratch = path.with_name("form_data.new")
            scratch.write_text('{"wait": 3}')
            os.replace(scratch, path)
        host = quick_host()
        host.bind("scan_n_numbers", host.recorder("scan_n_numbers"))
        with alarm(), Worker(deliver) as worker:
            outcome = run_call(Tesselon, host, "Tesselon_Strategy", SESSION_WITHOUT_PASSES[:7] + (0,)
                               + SESSION_WITHOUT_PASSES[8:])
        assert outcome.error is None
        assert worker.progress == worker.steps
        assert path.read_text() == '{"wait": 3}'  # found by the poll, so it stays


class TestTheLight:
    @pytest.mark.parametrize("kind", ["python", "builtin"])
    def test_a_thread_puts_the_light_out(self, kind):
        """`is_light` is polled without a pause; a host's Python function lets the interpreter
        switch threads by itself, a builtin (here `operator.contains` on a set) does not."""
        casino, table = {"t-1"}, "t-1"
        host = quick_host()
        if kind == "python":
            host.wheelmate.is_light = lambda c, t: t in casino
        else:
            host.wheelmate.is_light = operator.contains
        host.wheelmate.speak_message = lambda: None
        host.bind("time", types.SimpleNamespace(sleep=lambda s: None, time=time.time))
        args = (casino, table) + SESSION_WITHOUT_PASSES[2:]
        with alarm(), Worker(lambda: casino.discard(table)) as worker:
            outcome = run_call(Tesselon, host, "Tesselon_Strategy", args)
        assert outcome.error is None, outcome.error
        assert worker.progress == worker.steps


class TestTheTable:
    @pytest.mark.parametrize("casino", ["Evo", "Stake_us"])
    def test_a_thread_brings_the_run_of_misses(self, casino):
        """The scanner waits for two misses; the table shows hits until the thread has run."""
        shown = [WIN]

        def result_check(c, t, i):
            return shown[0]
        wheelmate = types.SimpleNamespace(
            save_last_results=lambda c, t: None, can_I_bet=lambda c, t: True,
            is_there_a_difference=lambda c, t: True, result_check=result_check,
            get_base_units=lambda c, t, cur: [1], click_at_base_unit=lambda *a: None,
            click_on_black=lambda c, t: None, click_at_undo=lambda *a: None, bet_time_closed=lambda c, t: True)
        host = quick_host()
        host.bind("Wheelmate", wheelmate)
        host.bind("time", types.SimpleNamespace(sleep=lambda s: None, time=time.time))
        with alarm(), Worker(lambda: shown.__setitem__(0, LOSS)) as worker:
            outcome = run_call(Tesselon, host, "scan_n_numbers", (casino, "t-1", "EUR", 94, 100, "v1", 2, True))
        assert outcome.error is None
        assert worker.progress == worker.steps


# ---------------------------------------------------------------- long loops of the simulation

def endless(chip, flags):
    """An endless sequence of `chip`, made of builtins (so no Python code runs while the search reads
    it), which ends once flags["stop"] is set (to None, the sentinel)."""
    return iter(functools.partial(flags.get, "stop", chip), None)


def search_call(chip):
    """A search over an endless sequence of `chip` (1 is admitted, a million excluded), and the
    change that ends it: the sequence ends; the rules then meet the sequence that cannot be indexed."""
    flags = {}
    host = quick_host()
    host.bind("Wheelmate", types.SimpleNamespace(get_base_units=lambda casino, table, currency: endless(chip, flags)))
    host.bind("print", lambda *args: None)
    return host, "Tesselon_Optimal_Base_Unit", ("Evo", "t-1", "EUR", 100, 20, 50), lambda: flags.update(stop=None)


def not_indexable(outcome):
    return type(outcome.error) is TypeError and "not subscriptable" in str(outcome.error)


def simulation_call(name, args):
    """A native session or estimate that runs for a minute or more on the shared generator (seeded 0),
    and the change that ends it: a `random` whose randint (a builtin) always loses. The loop meets it
    at its next check of the generator's machinery, and the session goes on, and ends, on it."""
    host = quick_host()

    def end():
        Tesselon.random = types.SimpleNamespace(randint=min)
    host.unbind("random")
    return host, name, args, end


def builtin_randint_call():
    """A session on a builtin randint that always wins: the balance rises for ever, and no Python
    code runs. The change that ends it: the same builtin now answers a loss."""
    answers = {0: WIN}
    host = quick_host()
    host.bind("random", types.SimpleNamespace(randint=answers.get))
    return host, "Tesselon_Simulator", (0.01, 100, 20, 50), lambda: answers.update({0: LOSS})


LONG_LOOPS = {
    "search over endless excluded chips": lambda: search_call(10 ** 6),
    "search over endless admitted chips": lambda: search_call(1),
    "native session": lambda: simulation_call("Tesselon_Simulator", (0.01, -4e9, 1, 4.5e9)),
    "native estimate": lambda: simulation_call("Tesselon_Percentage", (0.01, 1e9, 1, 1e9)),
    "generic session on a builtin randint": builtin_randint_call,
}


class TestLongLoops:
    """Loops of the simulation that run no Python code of their own let the host's other threads
    run: a thread counts and then ends the loop, or a timer ends it a moment after the call began.
    Each loop would go on far longer than the alarm that bounds the test (the native session is on
    the native engine for more than ten seconds), and ends only through what that thread does."""

    @pytest.mark.parametrize("kind", ["counting thread", "timer"])
    @pytest.mark.parametrize("name", list(LONG_LOOPS))
    def test_another_thread_runs_and_ends_it(self, name, kind, monkeypatch):
        monkeypatch.setattr(Tesselon, "random", Tesselon.random)
        host, function, args, end = LONG_LOOPS[name]()
        ended = []

        def then():
            ended.append(time.monotonic())
            end()
        if kind == "timer":
            other = threading.Timer(0.2, then)
        else:
            other = Worker(then)
        with alarm(10):
            other.start()
            try:
                outcome = run_call(Tesselon, host, function, args)
                returned = time.monotonic()
            finally:
                if kind == "timer":
                    other.cancel()
                else:
                    other.stop.set()
                other.join()
        assert ended and ended[0] < returned, "the loop ended before the other thread had run"
        if kind == "counting thread":
            assert other.progress == other.steps
        assert outcome.error is None or not_indexable(outcome), outcome.error


    def test_simulations_of_another_thread_meanwhile(self, monkeypatch):
        """While a long native session holds the engine's kept work and has let the lock go, another
        thread's sessions and estimate draw from the shared generator as the rules' do, on work of
        their own; the long session then goes on from the generator as they left it, and the kept
        work serves the next call as before. The switch interval is long enough for the thread's
        calls to run in one turn: otherwise the session's spins, drawn from the same generator,
        could come between them, as they could between a Python loop's."""
        monkeypatch.setattr(Tesselon, "random", Tesselon.random)
        interval = sys.getswitchinterval()
        sys.setswitchinterval(0.5)
        monkeypatch.setattr(Tesselon, "print", lambda *args: None, raising=False)
        model = fresh_model()
        model.print = lambda *args: None
        calls = [("Tesselon_Simulator", (1, 100, 20, 50)), ("Tesselon_Simulator", (0.35, 100.0, 20, 7)),
                 ("Tesselon_Percentage", (1, 100, 20, 50)), ("Tesselon_Simulator", (0.01, -4e9, 1, 4.5e9))]

        def outcomes(module):
            answers = []
            for seed, (name, args) in enumerate(calls[:3]):
                random.seed(seed)
                answers.append((getattr(module, name)(*args), random.getstate()))
            return answers
        expected = outcomes(model)
        seen = []

        def then():
            seen.extend(outcomes(Tesselon))
            Tesselon.random = types.SimpleNamespace(randint=min)
        host, function, args, end = simulation_call(*calls[3])
        try:
            with alarm(10), Worker(then, steps=1000):
                outcome = run_call(Tesselon, host, function, args)
        finally:
            sys.setswitchinterval(interval)
        assert seen == expected
        assert outcome.error is None and outcome.result == "no"
        Tesselon.random = random
        assert outcomes(Tesselon) == expected


# ---------------------------------------------------------------- Ctrl-C

class TestCtrlC:
    @pytest.mark.parametrize("args", [
        pytest.param((1, 100, 20, 10 ** 400), id="generic path, a stop-loss too large to reach"),
        pytest.param((0.01, 8_000_000_000, 1, 8_000_000_000), id="native engine, a bankroll of eight billion"),
    ])
    def test_a_single_simulation(self, args):
        with pytest.raises(KeyboardInterrupt), ctrl_c_after(0.5):
            Tesselon.Tesselon_Simulator(*args)

    def test_the_light_that_never_goes_out(self):
        host = quick_host()
        host.wheelmate.is_light = operator.contains
        host.wheelmate.speak_message = lambda: None
        host.bind("time", types.SimpleNamespace(sleep=lambda s: None, time=time.time))
        args = ({"t-1"}, "t-1") + SESSION_WITHOUT_PASSES[2:]
        with pytest.raises(KeyboardInterrupt), ctrl_c_after(0.5):
            run_call(Tesselon, host, "Tesselon_Strategy", args)

    def test_a_settings_file_that_stays_empty(self, tmp_path, monkeypatch):
        monkeypatch.setenv("APPDATA", str(tmp_path))
        (tmp_path / "Parlaywise_Roulette").mkdir()
        (tmp_path / "Parlaywise_Roulette" / "form_data.txt").write_text("")
        args = SESSION_WITHOUT_PASSES[:7] + (0,) + SESSION_WITHOUT_PASSES[8:]
        with pytest.raises(KeyboardInterrupt), ctrl_c_after(0.5):
            run_call(Tesselon, quick_host(), "Tesselon_Strategy", args)
