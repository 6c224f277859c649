"""Child processes: a fresh interpreter that runs test code, and Ctrl-C sent from outside.

A child Python imports what this process imports: the modules under test (installed, or the
sanitizer build that PYTHONPATH names), the stand-in host and the tests' own helpers, all by
absolute paths, so that it may run in any working directory. Its output is captured as text and
it reads nothing: a child that waits for input ends at once instead of hanging the run.
"""

import contextlib
import os
import subprocess
import sys
import textwrap
from dataclasses import dataclass

import pytest

from support import HOSTSIM, TESTS

# Taken when the run starts, in the folder the run started in: the sanitizer run names its
# build folder relative to it.
MODULES = [os.path.abspath(folder) for folder in os.environ.get("PYTHONPATH", "").split(os.pathsep)
           if folder and os.path.abspath(folder) != str(HOSTSIM)]
CHILD_PATH = [*MODULES, str(HOSTSIM), str(TESTS)]


def environment(path=CHILD_PATH, drop=(), **variables):
    """This process's environment for a child: PYTHONPATH made of `path` alone (left as it is
    for None), the variables named in `drop` removed, `variables` set."""
    env = {name: value for name, value in os.environ.items() if name not in drop}
    if path is not None:
        env["PYTHONPATH"] = os.pathsep.join(map(str, path))
    env.update(variables)
    return env


def run(command, *, returncode=0, timeout=120, **options):
    """Runs `command` (in this process's environment unless `env` is given) to its end and
    answers the finished process; unless `returncode` is None, it must end with that code (the
    test fails with the end of its output otherwise)."""
    if "input" not in options:
        options.setdefault("stdin", subprocess.DEVNULL)
    done = subprocess.run(command, capture_output=True, text=True, timeout=timeout, **options)
    if returncode is not None and done.returncode != returncode:
        pytest.fail(f"{command[0]} ended with {done.returncode}, not {returncode}:\n"
                    f"{done.stdout[-3000:]}\n{done.stderr[-3000:]}", pytrace=False)
    return done


def python(*args, env=None, **options):
    """Runs a child Python with `args` on its command line, in `environment()` unless `env` is
    given; as `run`."""
    return run([sys.executable, *args], env=environment() if env is None else env, **options)


def python_code(code, *args, **options):
    """Runs `code` (indented as it stands in a test, it is dedented) in a child Python."""
    return python("-c", textwrap.dedent(code), *args, **options)


@contextlib.contextmanager
def started(*args, env=None, **options):
    """A child Python started with `args`, killed when the block ends if it still runs. Its
    output comes unbuffered (bytes) unless `text` is asked for: a line read from it takes
    nothing after that line away from a later `communicate`."""
    options.setdefault("stdin", subprocess.DEVNULL)
    options.setdefault("stdout", subprocess.PIPE)
    options.setdefault("stderr", subprocess.PIPE)
    if not options.get("text"):
        options.setdefault("bufsize", 0)
    child = subprocess.Popen([sys.executable, *args], env=environment() if env is None else env, **options)
    try:
        yield child
    finally:
        child.kill()
        child.wait()
        for pipe in (child.stdin, child.stdout, child.stderr):
            if pipe is not None:
                pipe.close()


# ---------------------------------------------------------------- Ctrl-C

SENDER = ("import os, signal, sys, time\n"
          "time.sleep(float(sys.argv[2]))\n"
          "sent = time.monotonic()\n"
          "os.kill(int(sys.argv[1]), signal.SIGINT)\n"
          "print(sent)\n")


class CtrlC:
    """A real SIGINT to one process, sent a while from now by a process of its own: the call it
    interrupts holds the interpreter lock, so no thread of this process could send it in time."""

    def __init__(self, pid, seconds):
        self._sender = subprocess.Popen([sys.executable, "-c", SENDER, str(pid), str(seconds)],
                                        stdout=subprocess.PIPE, text=True)
        self.sent = None

    def wait(self):
        """Waits until the signal has gone; answers when it went (`time.monotonic`, which is one
        clock for every process of the machine)."""
        if self.sent is None:
            out, _ = self._sender.communicate()
            self.sent = float(out)
        return self.sent


@contextlib.contextmanager
def ctrl_c_after(seconds, pid=None):
    """Ctrl-C for process `pid` (this one unless given) `seconds` after the block begins; the
    block ends only once it has been sent. Yields the `CtrlC`."""
    ctrl_c = CtrlC(os.getpid() if pid is None else pid, seconds)
    try:
        yield ctrl_c
    finally:
        ctrl_c.wait()


@dataclass
class Interrupted:
    lines: list  # what the child printed, the line "ready" and those before it included
    stderr: str
    returncode: int
    sent: float  # when the signal went, by `time.monotonic`


def interrupted(code, after, within=5, env=None):
    """Runs `code` in a child Python, which prints a line "ready" just before the call to be
    interrupted; Ctrl-C reaches it `after` seconds later, and it must end within `within`
    seconds of that. Answers what it printed, its exit code, and when the signal went."""
    with started("-c", textwrap.dedent(code), env=env) as child:
        printed = []
        while not printed or printed[-1] != "ready":
            line = child.stdout.readline()
            if not line:
                pytest.fail(f"the child ended before it was ready:\n{b''.join(child.communicate()).decode()[-3000:]}",
                            pytrace=False)
            printed.append(line.decode().rstrip("\n"))
        with ctrl_c_after(after, child.pid) as ctrl_c:
            pass
        try:
            out, err = child.communicate(timeout=within)
        except subprocess.TimeoutExpired:
            pytest.fail(f"the child still ran {within} s after Ctrl-C", pytrace=False)
    return Interrupted(printed + out.decode().splitlines(), err.decode(), child.returncode, ctrl_c.sent)


def interrupt_latency(call, after=0.2, within=5):
    """Runs the Python expression `call` in a child (itertools, time and Tesselon_odds imported)
    and sends it Ctrl-C `after` seconds in; the test fails unless the call ends with
    KeyboardInterrupt within `within` seconds. Answers how long the KeyboardInterrupt took to
    reach the child's Python code after the signal went."""
    child = interrupted(f"""
        import itertools, time
        import Tesselon_odds
        print("ready", flush=True)
        try:
            {call}
            print("finished", flush=True)
        except KeyboardInterrupt:
            print("interrupted", time.monotonic(), flush=True)
        """, after=after, within=within)
    out = " ".join(child.lines[1:]).split()
    assert out[:1] == ["interrupted"], child.stderr[-2000:]
    return float(out[1]) - child.sent


def turns_during(call):
    """Runs the Python expression `call` in a child beside a thread that sleeps a millisecond at a
    time, needing the interpreter after each sleep, and interrupts the main thread on its fifth
    turn. Answers the child's run: it prints "interrupted 5" when the thread had its turns during
    the call, "finished <turns>" when the call ran to its end first."""
    return python_code(f"""
        import _thread, threading, time
        import Tesselon_odds
        turns = []
        started = threading.Event()

        def count():
            started.set()
            while len(turns) < 5:
                time.sleep(0.001)
                turns.append(time.monotonic())
            _thread.interrupt_main()

        thread = threading.Thread(target=count)
        try:
            thread.start()
            started.wait()
            {call}
            print("finished", len(turns), flush=True)
        except KeyboardInterrupt:
            print("interrupted", len(turns), flush=True)
        thread.join()
        """, returncode=None)
