"""Times the simulation family against what a Python developer would write instead, on the same seeds.

One run compares these peers, each row started from the same seed for every peer:

    module        Tesselon, as installed (the C++ engine)
    plain         bench/plain_rules.py: the rules as a plain `while` loop with `round` and
                  `random.randint`; the baseline docs/benchmarks.md quotes
    model         tests/model/strategy_model.py, the test suite's model of the rules
    Cython        bench/plain_rules.py compiled by Cython as it stands
    typed Cython  the same file with typed locals (bench/plain_rules_typed.pxd), the same calls

and the floor: the row's spins drawn and told apart natively and nothing else
(build/bench/spin_floor), with the best generator path the processor allows and the scalar one.
Beside the floor, the row of single calls also times its calling loop alone, around a builtin
that returns at once (`math.gcd`), as a share of the floor's time: the part no peer can go below.

The run pins itself to one core with `taskset` where it can. Repeats are interleaved (each round
runs every peer once, in rotating order) and the minimum counts; a slow peer runs fewer rounds of a
row. The spins of a row are counted once, in a separate untimed run. The answers, their types and
the generator's state afterwards must agree across all peers: that, and only that, fails the run.
The targets beside the figures are for reading.

    make bench                                     # every row
    make bench BENCH_ARGS=--quick                  # fewer repeats
    make bench BENCH_ARGS='--rows search,single'   # the rows whose keys start so
"""
import argparse
import contextlib
import gc
import importlib.machinery
import importlib.util
import math
import os
import platform
import random
import shutil
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path[:0] = [str(ROOT / "tests"), str(ROOT / "hostsim")]

import Tesselon  # noqa: E402
import Wheelmate  # noqa: E402
from model import load_model  # noqa: E402

CYTHON_DIR = ROOT / "build" / "bench-cython"
SEED = 2026
SESSIONS = 2000  # single-session row: the host calls Tesselon_Simulator in a loop this long
PINNED_CORE = "TESSELON_BENCH_CORE"  # set by the pinned re-run, so it does not pin again

# Informational targets: a module that many times faster than plain Python, per spin within this
# factor of the best floor.
TARGET_PLAIN = {"estimate": 600, "search": 600, "single": 30}
AIM_PLAIN = {"estimate": 1000, "search": 1000}
TARGET_FLOOR = 1.5


@dataclass(frozen=True)
class Row:
    key: str
    label: str
    kind: str  # "estimate", "search" or "single": selects the target
    call: object  # peer module -> the callable a timed run calls
    # The row's calling loop alone, around a builtin that returns at once: what no peer can go
    # below. None for a row of one call, whose loop costs nothing worth counting.
    bare: object = None


def estimate(*settings):
    return lambda peer: lambda: peer.Tesselon_Percentage(*settings)


def search(*settings):
    return lambda peer: lambda: peer.Tesselon_Optimal_Base_Unit("casino", "table", "EUR", *settings)


def sessions(*settings):
    def call(peer):
        simulate = peer.Tesselon_Simulator
        return lambda: [simulate(*settings) for _ in range(SESSIONS)]
    return call


def bare_sessions(*settings):
    # math.gcd takes the four ints as they are and returns at once.
    return lambda: [math.gcd(*settings) for _ in range(SESSIONS)]


ROWS = [
    Row("estimate-1", "`Tesselon_Percentage(1, 100, 20, 50)`", "estimate", estimate(1, 100, 20, 50)),
    Row("estimate-0.1", "`Tesselon_Percentage(0.1, 100, 20, 50)`", "estimate", estimate(0.1, 100, 20, 50)),
    Row("estimate-0.01", "`Tesselon_Percentage(0.01, 10, 2, 5)`", "estimate", estimate(0.01, 10, 2, 5)),
    Row("search-100", "search over 7 chips, 100 / 20 / 50", "search", search(100, 20, 50)),
    Row("search-1000", "search over 7 chips, 1000 / 200 / 500", "search", search(1000, 200, 500)),
    Row("single", f"{SESSIONS} x `Tesselon_Simulator(1, 100, 20, 50)`", "single", sessions(1, 100, 20, 50),
        bare_sessions(1, 100, 20, 50)),
]


# ---------------------------------------------------------------- the run's setting

def pin():
    """Re-runs this script on one core with taskset where it can; says which core, or "unpinned"."""
    if not hasattr(os, "sched_getaffinity"):
        return "unpinned (no processor affinity here)"
    cores = sorted(os.sched_getaffinity(0))
    wanted = os.environ.get(PINNED_CORE)
    if wanted is not None:
        return f"pinned to core {wanted} (taskset)" if cores == [int(wanted)] else "unpinned (taskset had no effect)"
    if len(cores) == 1:
        return f"pinned to core {cores[0]} (by the caller)"
    taskset = shutil.which("taskset")
    if taskset is None:
        return "unpinned (no taskset)"
    # The last core the run may use: core 0 usually takes the most interrupts.
    os.environ[PINNED_CORE] = str(cores[-1])
    sys.stdout.flush()
    os.execv(taskset, [taskset, "-c", str(cores[-1]), sys.executable, *sys.orig_argv[1:]])


def processor():
    with contextlib.suppress(OSError):
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    return platform.processor() or "unknown processor"


def machine_line(floor_features):
    load = f", load average {os.getloadavg()[0]:.2f}" if hasattr(os, "getloadavg") else ""
    return (f"{processor()} ({platform.machine()}, {os.cpu_count()} logical processors{load}); "
            f"{platform.python_implementation()} {platform.python_version()}; floor features: {floor_features}")


class Discard:
    """The host's standard output while a peer runs: every peer prints its line into it alike."""

    def write(self, text):
        return len(text)

    def flush(self):
        pass


class CountingRandom:
    """Stands in for `random` in a peer's namespace, counting the spins it passes on."""

    def __init__(self):
        self.spins = 0

    def randint(self, a, b):
        self.spins += 1
        return random.randint(a, b)


# ---------------------------------------------------------------- the peers

def load_compiled(name):
    """The Cython build `name` from build/bench-cython, or None when it was not built."""
    for suffix in importlib.machinery.EXTENSION_SUFFIXES:
        path = CYTHON_DIR / f"{name}{suffix}"
        if path.exists():
            found = importlib.util.spec_from_file_location(name, path)
            module = importlib.util.module_from_spec(found)
            found.loader.exec_module(module)
            return module
    return None


def load_peers():
    """The peers by column name, the module first; and a note on any that is missing."""
    peers = {"module": Tesselon, "plain": load_model(ROOT / "bench" / "plain_rules.py"), "model": load_model()}
    missing = []
    for column, name in (("Cython", "plain_rules"), ("typed Cython", "plain_rules_typed")):
        compiled = load_compiled(name)
        if compiled is None:
            missing.append(column)
        else:
            peers[column] = compiled
    note = f"not built (make bench builds them): {', '.join(missing)}" if missing else ""
    return peers, note


# ---------------------------------------------------------------- timing

def typed(value):
    """`value` with the type of each element beside it, so that 1 and 1.0 do not compare equal."""
    if isinstance(value, (tuple, list)):
        return type(value), tuple(typed(item) for item in value)
    return type(value), value


def run(call, seed):
    """One run from `seed`: nanoseconds, and the answer with the generator's state afterwards."""
    random.seed(seed)
    gc.collect()
    gc.disable()
    try:
        with contextlib.redirect_stdout(Discard()):
            begin = time.perf_counter_ns()
            answer = call()
            took = time.perf_counter_ns() - begin
    finally:
        gc.enable()
    return took, (typed(answer), random.getstate())


def count_spins(row, seed):
    """The row's spins, counted on the module's own generic path (untimed), and its outcome."""
    counter = CountingRandom()
    Tesselon.random = counter
    try:
        _, outcome = run(row.call(Tesselon), seed)
    finally:
        Tesselon.random = random
    return counter.spins, outcome


def floor_per_spin(floor, spins):
    """(best, scalar, features) of one floor run; a floor that gives only its best figure (its first
    word) has no scalar figure and "unknown" features."""
    done = subprocess.run([floor, str(spins), "3"], capture_output=True, text=True, check=True)
    words = done.stdout.split()
    if len(words) >= 3:
        return float(words[0]), float(words[1]), " ".join(words[2:])
    return float(words[0]), None, "unknown"


@dataclass
class Result:
    row: Row
    spins: int
    reference: tuple  # (answer, state) of the counted run
    best: dict = field(default_factory=dict)  # column -> nanoseconds
    runs: dict = field(default_factory=dict)  # column -> timed runs
    floors: list = field(default_factory=list)  # (best, scalar) of each floor run
    bare: float | None = None  # nanoseconds: the best run of the row's bare loop, where it has one
    differ: dict = field(default_factory=dict)  # column -> a different outcome


def rounds_for(count, rounds):
    """The rounds, after the first, in which a peer timed `count` times runs: spread evenly."""
    if count <= 1:
        return set()
    return {1 + i * (rounds - 1) // (count - 1) for i in range(count - 1)}


def rotated(columns, shift):
    shift %= len(columns)
    return columns[shift:] + columns[:shift]


def measure(row, peers, floor, options):
    # The row's place in the full list picks its seed and first order, so a filtered run measures
    # the same sessions as a full one.
    index = ROWS.index(row)
    seed = SEED + index
    spins, reference = count_spins(row, seed)
    result = Result(row, spins, reference)
    columns = [*peers, "floor"]

    def time_one(column):
        if column == "floor":
            result.floors.append(floor_per_spin(floor, spins)[:2])
            if row.bare is not None:
                took, _ = run(row.bare, seed)
                result.bare = took if result.bare is None else min(took, result.bare)
            return None
        took, outcome = run(calls[column], seed)
        result.best[column] = min(took, result.best.get(column, took))
        result.runs[column] = result.runs.get(column, 0) + 1
        if outcome != reference:
            result.differ.setdefault(column, outcome)
        return took

    calls = {column: row.call(peer) for column, peer in peers.items()}
    first = {column: time_one(column) for column in rotated(columns, index)}
    # The module and the floor run every round; a slow peer its first run and as many more as fit
    # in the budget, so a row of a few seconds still gets a second look.
    schedule = {}
    for column in columns:
        count = options.repeats
        if column not in ("module", "floor"):
            count = min(options.repeats, 1 + int(options.budget * 1e9 // first[column]))
        schedule[column] = rounds_for(count, options.repeats)
    for r in range(1, options.repeats):
        for column in rotated(columns, index + r):
            if r in schedule[column]:
                time_one(column)
    return result


# ---------------------------------------------------------------- the report

def table(header, lines):
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    for line in lines:
        print("| " + " | ".join(line) + " |")


def ms(ns):
    value = ns / 1e6
    return f"{value:.3f}" if value < 10 else f"{value:.1f}"


def ratio_text(ratio):
    return f"{ratio:.0f}x" if ratio >= 100 else f"{ratio:.1f}x"


def met(reached):
    return "met" if reached else "not met"


def per_spin_cells(result):
    module = result.best["module"] / result.spins
    best = min(best for best, _ in result.floors)
    scalars = [scalar for _, scalar in result.floors]
    scalar = None if None in scalars else min(scalars)
    cells = [f"{module:.2f}", f"{best:.2f}", "?" if scalar is None else f"{scalar:.2f}",
             f"{module / best:.2f}x", "?" if scalar is None else f"{module / scalar:.2f}x"]
    return module / best, cells


def report(results, peers):
    others = [column for column in peers if column != "module"]
    print("\nTimes: the minimum of the interleaved runs (runs in brackets); ns/spin is the module's.\n")
    lines = []
    for result in results:
        times = [f"{ms(result.best[column])} ({result.runs[column]})" for column in peers]
        _, spin_cells = per_spin_cells(result)
        same = "yes" if not result.differ else "NO: " + ", ".join(result.differ)
        lines.append([result.row.label, *times, f"{result.spins:,}", *spin_cells, same])
    table(["row", *(f"{column} ms" for column in peers), "spins", "ns/spin", "floor best", "floor scalar",
           "x best", "x scalar", "same"], lines)

    print("\nHow many times the module's time each peer takes (the figures docs/benchmarks.md quotes):\n")
    lines = []
    for result in results:
        module = result.best["module"]
        lines.append([result.row.label, f"{ms(module)} ms",
                      *(ratio_text(result.best[column] / module) for column in others)])
    table(["row", "module", *others], lines)

    print("\nTargets (for reading, not for failing):\n")
    lines = []
    for result in results:
        kind = result.row.kind
        plain = result.best["plain"] / result.best["module"]
        aim = f", aim {AIM_PLAIN[kind]}x" if kind in AIM_PLAIN else ""
        floor_ratio, _ = per_spin_cells(result)
        per_spin = f"{floor_ratio:.2f}x best floor: {met(floor_ratio <= TARGET_FLOOR)} (<= {TARGET_FLOOR}x)"
        if result.bare is not None:
            best_floor = min(best for best, _ in result.floors)
            per_spin += f"; the calling loop alone: {result.bare / (best_floor * result.spins):.2f}x the floor"
        lines.append([result.row.label,
                      f"{ratio_text(plain)} plain: {met(plain >= TARGET_PLAIN[kind])} (>= {TARGET_PLAIN[kind]}x{aim})",
                      per_spin])
    table(["row", "against plain Python", "per spin"], lines)


def report_differences(results):
    """Prints every outcome that differs from the module's counted run; True when there is one."""
    for result in results:
        (expected, expected_state) = result.reference
        for column, (answer, state) in result.differ.items():
            if answer != expected:
                print(f"DIFFERENT: {result.row.label}: {column} answered {answer!r:.300}, "
                      f"the module {expected!r:.300}")
            if state != expected_state:
                print(f"DIFFERENT: {result.row.label}: {column} left the generator in another state")
    return any(result.differ for result in results)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-q", "--quick", action="store_true", help="fewer repeats: quicker, noisier")
    parser.add_argument("--rows", help="comma-separated beginnings of row keys: " + ", ".join(r.key for r in ROWS))
    parser.add_argument("--floor", default=os.environ.get("SPIN_FLOOR", str(ROOT / "build" / "bench" / "spin_floor")))
    options = parser.parse_args()
    # Rounds per row, and the time a slow peer may take on one row before it runs fewer rounds.
    options.repeats, options.budget = (3, 0.5) if options.quick else (9, 3.0)
    rows = ROWS
    if options.rows:
        wanted = [word.strip() for word in options.rows.split(",") if word.strip()]
        rows = [row for row in ROWS if any(row.key.startswith(word) for word in wanted)]
        if not rows:
            parser.error(f"no row key starts with {options.rows!r}")

    pinning = pin()
    Wheelmate.configure()  # the stand-in table: its 7 chips are the search's candidates
    peers, note = load_peers()
    features = floor_per_spin(options.floor, 100_000)[2]
    print(f"Tesselon benchmark: {pinning}; {'quick' if options.quick else 'full'} run, up to "
          f"{options.repeats} interleaved rounds a row, slow peers one more than fit in {options.budget:g} s")
    print(f"machine: {machine_line(features)}")
    print(f"module: {Tesselon.__file__}")
    if note:
        print(f"Cython peers {note}")

    results = []
    for row in rows:
        began = time.monotonic()
        results.append(measure(row, peers, options.floor, options))
        print(f"  {row.key}: {time.monotonic() - began:.1f} s", file=sys.stderr, flush=True)
    report(results, peers)
    print()
    if report_differences(results):
        return 1
    print(f"all peers gave the same answers, types and generator state on every row ({', '.join(peers)})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
