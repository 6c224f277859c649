"""A host that re-enters the simulation from its own randint meets RecursionError, not a crash.

Each case runs in a child process, so that a stack overflow shows as the child's death by
signal instead of taking the test run with it; small thread stacks and a small main-thread
stack are where an overflow would come first.
"""
import os
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent

CHILD = """
import sys, threading, types
import Tesselon

entry, where, stack = sys.argv[1], sys.argv[2], int(sys.argv[3])
depth = 0
args = {"Tesselon_Simulator": (1, 100, 20, 50), "Tesselon_Percentage": (1, 100, 20, 50),
        "Tesselon_Optimal_Base_Unit": ("casino", "table", "EUR", 100, 20, 50)}[entry]

def randint(a, b):
    global depth
    depth += 1
    getattr(Tesselon, entry)(*args)
    return 1

Tesselon.random = types.SimpleNamespace(randint=randint)
Tesselon.print = lambda *a, **k: None
Tesselon.Wheelmate = types.SimpleNamespace(get_base_units=lambda *a: [1])
outcome = []

def outermost():
    try:
        getattr(Tesselon, entry)(*args)
    except RecursionError:
        outcome.append("RecursionError")

if where == "thread":
    threading.stack_size(stack)
    runner = threading.Thread(target=outermost)
    runner.start()
    runner.join()
else:
    outermost()
print(outcome[0] if outcome else "nothing", depth)
"""

ENTRIES = ["Tesselon_Simulator", "Tesselon_Percentage", "Tesselon_Optimal_Base_Unit"]
MiB = 1 << 20


@pytest.mark.skipif(sys.platform == "win32", reason="ulimit")
@pytest.mark.parametrize("entry", ENTRIES)
@pytest.mark.parametrize("where, stack", [("thread", 2 * MiB), ("thread", 4 * MiB), ("main", 4 * MiB)],
                         ids=["2 MiB thread", "4 MiB thread", "main thread under ulimit -s 4096"])
def test_deep_reentry_ends_with_recursion_error(entry, where, stack):
    path = [os.environ.get("PYTHONPATH", ""), str(ROOT / "hostsim")]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, path)))
    command = f'ulimit -s {stack // 1024} && exec "$0" -c "$1" {entry} {where} {stack}'
    done = subprocess.run(["/bin/sh", "-c", command, sys.executable, CHILD], env=env, capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, (done.returncode, done.stderr[-2000:])
    outcome, depth = done.stdout.split()
    assert outcome == "RecursionError"
    assert int(depth) > 100
