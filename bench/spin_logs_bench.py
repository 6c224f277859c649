"""Speed of the commands over spin logs: reading and auditing a log of 10**6 spins, and replaying
the strategy over 10**5 spins (best of a few runs; seeded logs)."""

import os
import sys
import tempfile
import time

import numpy as np

from tesselon_odds_report import audit, replay
from tesselon_odds_report.spin_log import read_log
import timing


def best_time(call, repeat=3):
    return timing.best_time(call, repeat)


def row(label, seconds):
    print(f"  {label:<50}{seconds:7.3f} s")


def main():
    rng = np.random.default_rng(2024)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "spins.txt")
        spins = rng.integers(0, 37, 1_000_000)
        with open(path, "w") as file:
            file.write("\n".join(map(str, spins.tolist())) + "\n")
        start = time.perf_counter()
        audit.scipy_stats()
        scipy_import = time.perf_counter() - start
        log = read_log(path)
        print("Spin logs (seeded; best of 3)")
        row("read a log of 1,000,000 spins, one a line", best_time(lambda: read_log(path)))
        row("audit 1,000,000 spins (statistics, power)", best_time(lambda: audit.audit_logs([log])))
        row("import SciPy's statistics, once", scipy_import)
    numbers = rng.integers(0, 37, 100_000).tolist()
    for wait in (0, 2):
        seconds = best_time(lambda wait=wait: replay.replay(numbers, 1, 100, 20, 50, wait, 100), repeat=2)
        sessions = len(replay.replay(numbers, 1, 100, 20, 50, wait, 100).sessions)
        row(f"replay 100,000 spins, wait {wait} ({sessions:,} sessions)", seconds)


if __name__ == "__main__":
    sys.exit(main())
