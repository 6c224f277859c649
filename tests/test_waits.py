"""Waits let the host's other threads run, and Ctrl-C ends what would run for ever.

A thread of the test must make progress (and is the one that ends the wait) while the strategy
waits on the settings file, on `is_light` (also when the host's `is_light` is a builtin of the
interpreter, which runs no Python code and so never lets the interpreter switch threads by
itself) and on the table. Every such test is bounded by an alarm: a wait that starves the
thread ends with an error instead of hanging the suite."""

import contextlib
import operator
import os
import signal
import subprocess
import sys
import threading
import time
import types

import pytest

import Tesselon
from fakes import Host
from helpers import run_call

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


# ---------------------------------------------------------------- Ctrl-C

@contextlib.contextmanager
def ctrl_c_after(seconds):
    """A real SIGINT, sent from outside the process after `seconds`."""
    sender = subprocess.Popen([sys.executable, "-c", f"import os, signal, time; time.sleep({seconds}); "
                               f"os.kill({os.getpid()}, signal.SIGINT)"])
    try:
        yield
    finally:
        sender.wait()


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
