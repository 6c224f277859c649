"""Times the simulation family against the pure-Python model of its rules, on the same seeds.

Each row runs the C++ module and the model from the same generator state, checks that the
answers, their types and the generator's state afterwards agree, and prints both times, the
ratio, the module's nanoseconds per spin and the generator-only floor: the same number of
spins drawn and classified by the native generator, nothing else, measured in this run.

    make bench                 # the whole matrix
    make bench BENCH_ARGS=-q   # one repeat per row (quicker, noisier)
"""
import argparse
import os
import random
import subprocess
import sys
import time
import types
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path[:0] = [str(ROOT / "tests"), str(ROOT / "hostsim")]

import Tesselon  # noqa: E402
from model import load_model  # noqa: E402

CHIPS = [0.1, 0.25, 0.5, 1, 2.5, 5, 10, 25]
SEED = 2026

# (label, function, arguments)
ROWS = [
    ("estimate 1 / 100 / 20 / 50", "Tesselon_Percentage", (1, 100, 20, 50)),
    ("estimate 0.35 / 100 / 20 / 50", "Tesselon_Percentage", (0.35, 100, 20, 50)),
    ("estimate 0.1 / 100 / 20 / 50", "Tesselon_Percentage", (0.1, 100, 20, 50)),
    ("estimate 5 / 1000 / 200 / 500", "Tesselon_Percentage", (5, 1000, 200, 500)),
    ("search 0.1..25 / 100 / 20 / 50", "Tesselon_Optimal_Base_Unit", ("casino", "table", "EUR", 100, 20, 50)),
    ("search 0.1..25 / 1000 / 200 / 500", "Tesselon_Optimal_Base_Unit", ("casino", "table", "EUR", 1000, 200, 500)),
]


class CountingRandom:
    """Stands in for `random` in the model's namespace, counting the spins it passes on."""

    def __init__(self):
        self.spins = 0

    def randint(self, a, b):
        self.spins += 1
        return random.randint(a, b)


def quiet(module):
    module.print = lambda *args, **kwargs: None
    module.Wheelmate = types.SimpleNamespace(get_base_units=lambda casino, table, currency: list(CHIPS))


def timed(function, args, seed, repeats):
    best = None
    for _ in range(repeats):
        random.seed(seed)
        begin = time.perf_counter()
        result = function(*args)
        took = time.perf_counter() - begin
        best = took if best is None else min(best, took)
    return best, result, random.getstate()


def floor_ns_per_spin(floor, spins, repeats):
    done = subprocess.run([floor, str(spins), str(repeats)], capture_output=True, text=True, check=True)
    return float(done.stdout.split()[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-q", "--quick", action="store_true", help="one repeat per row")
    parser.add_argument("--floor", default=os.environ.get("SPIN_FLOOR", str(ROOT / "build" / "bench" / "spin_floor")))
    options = parser.parse_args()
    repeats = 1 if options.quick else 5

    model = load_model()
    quiet(model)
    quiet(Tesselon)
    counter = CountingRandom()
    model.random = counter

    print(f"{'row':36} {'model ms':>10} {'module ms':>10} {'ratio':>7} {'spins':>9} {'ns/spin':>8} "
          f"{'floor ns':>8} {'x floor':>7}  same")
    failures = []
    for label, name, args in ROWS:
        counter.spins = 0
        model_time, model_result, model_state = timed(getattr(model, name), args, SEED, 1)
        spins = counter.spins
        module_time, module_result, module_state = timed(getattr(Tesselon, name), args, SEED, repeats)
        same = (module_result == model_result and type(module_result) is type(model_result)
                and module_state == model_state)
        floor = floor_ns_per_spin(options.floor, spins, repeats)
        per_spin = module_time * 1e9 / spins
        ratio = model_time / module_time
        print(f"{label:36} {model_time * 1e3:10.1f} {module_time * 1e3:10.3f} {ratio:7.0f} {spins:9d} "
              f"{per_spin:8.2f} {floor:8.2f} {per_spin / floor:7.2f}  {'yes' if same else 'NO'}")
        if not same:
            failures.append(f"{label}: module {module_result!r}, model {model_result!r}")
        if ratio < 300:
            failures.append(f"{label}: {ratio:.0f} times the model, below 300")
        if per_spin > 2 * floor:
            failures.append(f"{label}: {per_spin / floor:.2f} times the floor, above 2")

    # A single session: the native path against the generic one (forced by a `random` that is
    # not the module itself, with the same shared generator behind it).
    seeds = range(SEED, SEED + 2000)
    args = (1, 100, 20, 50)

    def sessions():
        return [Tesselon.Tesselon_Simulator(*args) for _ in seeds]
    native_time, native_answers, native_state = timed(sessions, (), SEED, repeats)
    Tesselon.random = types.SimpleNamespace(randint=random.randint)
    try:
        generic_time, generic_answers, generic_state = timed(sessions, (), SEED, repeats)
    finally:
        Tesselon.random = random
    same = native_answers == generic_answers and native_state == generic_state
    print(f"\nsingle Tesselon_Simulator{args}: native {native_time / len(seeds) * 1e6:.2f} us, "
          f"generic {generic_time / len(seeds) * 1e6:.2f} us per call, same: {'yes' if same else 'NO'}")
    if not same:
        failures.append("single session: native and generic paths differ")
    if native_time > generic_time:
        failures.append("single session: the native path is slower than the generic one")

    if failures:
        print("\n" + "\n".join(failures))
        return 1
    print("\nall rows agree with the model and meet the targets")
    return 0


if __name__ == "__main__":
    sys.exit(main())
