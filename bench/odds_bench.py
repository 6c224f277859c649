"""Accuracy and speed of the exact odds (Tesselon_odds), beside what a simulation would cost.

Accuracy: each result against the same solver run to a tolerance of 1e-13 or the tightest it
reaches (its own proven bound printed beside it). Speed: best of several runs. The simulation column is the time
1000-session estimates of Tesselon_Simulator would need to pin the chance to +-1e-9 at 95%:
1.96**2 * p * (1 - p) / 1e-18 sessions at the measured cost of one session.
"""

import contextlib
import io
import subprocess
import sys
import textwrap

import Tesselon_odds as odds
import timing

SETTINGS = (100, 20, 50)
CHIPS = [0.1, 0.25, 0.5, 1, 2.5, 5, 25]
# A ranking's cost grows with the chips and their distinct stakes: 10,000 chips of the seven
# values above, and 10,000 chips of distinct whole cents (each one a solve of its own).
MANY_CHIPS = {"10,000 chips of 7 values": f"[{CHIPS}[i % 7] for i in range(10000)]",
              "10,000 chips 0.01 to 100.00": "[round(0.01 * i, 2) for i in range(1, 10001)]"}


def best_time(call, repeat=7):
    return timing.best_time(call, repeat)


def peak_memory(chips):
    """The growth of a fresh process's peak resident memory over one ranking of `chips`, in MB,
    where the system tells it (Linux's VmHWM: getrusage's peak would include this process's)."""
    code = textwrap.dedent(f"""
        import Tesselon_odds

        def peak():
            with open("/proc/self/status") as status:
                return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))

        chips = {chips}
        before = peak()
        Tesselon_odds.rank_base_units(chips, *{SETTINGS})
        print(peak() - before)
    """)
    child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    return int(child.stdout) / 1024 if child.returncode == 0 else None


def session_cost(base_unit, settings):
    """Seconds per simulated session, measured on Tesselon_Percentage's 1000 sessions."""
    try:
        import Tesselon
    except ImportError:  # the host stand-in is not on the path
        return None
    with contextlib.redirect_stdout(io.StringIO()):
        return best_time(lambda: Tesselon.Tesselon_Percentage(base_unit, *settings), repeat=3) / 1000


def reference(case):
    """The same solve to the tightest tolerance it reaches within its memory."""
    for tolerance, expectations in ((1e-13, 1e-6), (1e-12, 3e-6), (1e-11, 1e-5)):
        try:
            return odds._session_profile_at(*case, tolerance, expectations)
        except ValueError:
            continue
    raise RuntimeError(f"no reference for {case}")


def accuracy_table():
    print("Accuracy (reference: the solver at tolerances 1e-13 / 1e-6 for the expectations, or 1e-12 / 3e-6,\n"
          "1e-11 / 1e-5 where that needs too many highs)")
    print("  success_probability: its chance and |error|; session_profile: |error| and proven bound")
    print(f"{'settings':>40} {'success':>14} {'|error|':>9} {'profile':>9} {'bound':>9} {'ref bound':>9}"
          f" {'loss rel':>9} {'wagered rel':>11} {'spins rel':>9} {'loss=wag/37':>11}")
    cases = [(b, *SETTINGS) for b in (0.05, 0.1, 0.5, 1, 2.5, 5)] + [
        (0.05, 20.43, 0.15, 0.45), (5, 2043, 15, 45), (1, 1000, 200, 500), (25000, 10**9, 10**6, 10**6),
        (0.01, 999999999998.0, 0.5, 1.5)]
    for case in cases:
        profile = odds.session_profile(*case)
        ref = reference(case)
        rel = {k: abs(profile[k] - ref[k]) / max(abs(ref[k]), 1e-300)
               for k in ("expected_loss", "expected_wagered", "expected_spins")}
        identity = (abs(profile["expected_loss"] - profile["expected_wagered"] / 37)
                    / max(profile["expected_loss"], 1e-300))
        chance = odds.success_probability(*case)
        print(f"{str(case):>40} {chance:14.10f} {abs(chance - ref['success']):9.1e}"
              f" {abs(profile['success'] - ref['success']):9.1e}"
              f" {profile['error_bound']:9.1e} {ref['error_bound']:9.1e} {rel['expected_loss']:9.1e}"
              f" {rel['expected_wagered']:11.1e} {rel['expected_spins']:9.1e} {identity:11.1e}")
    print()


def speed_table():
    print("Speed (best of 7)")
    print(f"{'call':>48} {'time':>10} {'target':>8} {'simulation to 1e-9':>20}")
    rows = [(f"success_probability({b}, 100, 20, 50)", (b, *SETTINGS), 1e-3) for b in (0.5, 1, 2.5, 5)]
    rows += [("success_probability(0.05, 100, 20, 50)", (0.05, *SETTINGS), 15e-3),
             ("success_probability(0.05, 1000, 200, 500)", (0.05, 1000, 200, 500), 200e-3)]
    for label, args, target in rows:
        try:
            seconds = best_time(lambda args=args: odds.success_probability(*args))
        except ValueError as error:
            print(f"{label:>48} {'refused':>10} {target * 1e3:6.0f}ms   ({error})")
            continue
        p = odds.success_probability(*args)
        cost = session_cost(args[0], args[1:])
        sessions = 1.96**2 * p * (1 - p) / 1e-18
        simulation = f"{sessions * cost / 3.15e7:.1e} years" if cost else "n/a"
        print(f"{label:>48} {seconds * 1e3:8.2f}ms {target * 1e3:6.0f}ms {simulation:>20}")
    seconds = best_time(lambda: odds.rank_base_units(CHIPS, *SETTINGS))
    print(f"{'rank_base_units(7 chips, 100, 20, 50)':>48} {seconds * 1e3:8.2f}ms {5:6.0f}ms")
    for label, chips in MANY_CHIPS.items():
        values = eval(chips)
        seconds = best_time(lambda values=values: odds.rank_base_units(values, *SETTINGS), repeat=3)
        memory = peak_memory(chips)
        memory = f"peak memory +{memory:.0f} MB" if memory is not None else ""
        print(f"{f'rank_base_units({label})':>48} {seconds * 1e3:8.2f}ms {1000:6.0f}ms {memory:>20}")
    seconds = best_time(lambda: odds.live_outcomes(1, *SETTINGS, 10))
    print(f"{'live_outcomes(1, 100, 20, 50, 10)':>48} {seconds * 1e3:8.2f}ms")
    print()


def child_run(call):
    """Seconds and peak resident memory (MB, Linux's VmHWM) of one `call` in a fresh process."""
    code = textwrap.dedent(f"""
        import time
        import Tesselon_odds

        start = time.perf_counter()
        {call}
        seconds = time.perf_counter() - start
        with open("/proc/self/status") as status:
            print(seconds, next(int(line.split()[1]) for line in status if line.startswith("VmHWM:")) / 1024)
    """)
    child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    if child.returncode != 0:
        return None, None
    seconds, memory = child.stdout.split()
    return float(seconds), float(memory)


# A 20 x 20 map of goals and stop-losses of 5 to 100 for chip 1 at bankroll 100.
MAP_GRID = "[5 * i for i in range(1, 21)]"


def range_table():
    print("The solver's range: the widest settings (best of 7, the last one run once; memory: peak of a fresh process)")
    print(f"{'call':>60} {'time':>10} {'target':>8} {'peak memory':>12}")
    grid = eval(MAP_GRID)
    rows = [("success_probability(0.01, 1000, 200, 500)", lambda: odds.success_probability(0.01, 1000, 200, 500),
             2.0, "Tesselon_odds.success_probability(0.01, 1000, 200, 500)"),
            ("session_profile(0.01, 1000, 200, 500)", lambda: odds.session_profile(0.01, 1000, 200, 500),
             None, "Tesselon_odds.session_profile(0.01, 1000, 200, 500)"),
            ("live_outcomes(0.01, 1000, 200, 500, 5)", lambda: odds.live_outcomes(0.01, 1000, 200, 500, 5),
             None, "Tesselon_odds.live_outcomes(0.01, 1000, 200, 500, 5)"),
            ("live_outcomes(0.01, 10000, 10000, 10000, 1e12)",
             lambda: odds.live_outcomes(0.01, 10000, 10000, 10000, 1e12), None,
             "Tesselon_odds.live_outcomes(0.01, 10000, 10000, 10000, 1e12)"),
            ("settings_map(1, 100, 20 goals, 20 stop-losses, 5)", lambda: odds.settings_map(1, 100, grid, grid, 5),
             1.0, f"Tesselon_odds.settings_map(1, 100, {MAP_GRID}, {MAP_GRID}, 5)")]
    for label, call, target, code in rows:
        seconds = best_time(call)
        _, memory = child_run(code)
        target = f"{target * 1e3:6.0f}ms" if target else ""
        memory = f"{memory:9.0f} MB" if memory is not None else ""
        print(f"{label:>60} {seconds * 1e3:8.2f}ms {target:>8} {memory:>12}")
    for label, code in [("success_probability(0.01, 10000, 10000, 10000)",
                         "Tesselon_odds.success_probability(0.01, 10000, 10000, 10000)"),
                        ("session_profile(0.01, 10000, 10000, 10000)",
                         "Tesselon_odds.session_profile(0.01, 10000, 10000, 10000)")]:
        seconds, memory = child_run(code)
        if seconds is None:
            print(f"{label:>60} {'failed':>10}")
            continue
        print(f"{label:>60} {seconds * 1e3:8.0f}ms {'':>8} {memory:9.0f} MB")
    print()


def live_profile_table():
    """live_profile for the usual chips with a wait of 2 misses (each within 10 ms), and for the
    finest chip it answers at these amounts."""
    print(f"{'call':>48} {'time':>10} {'target':>8}")
    for chip, target in ((0.5, 10), (1, 10), (2.5, 10), (5, 10), (0.01, 1500)):
        repeat = 7 if target <= 10 else 2
        seconds = best_time(lambda chip=chip: odds.live_profile(chip, *SETTINGS, 100, 2), repeat=repeat)
        print(f"{f'live_profile({chip}, 100, 20, 50, 100, 2)':>48} {seconds * 1e3:8.2f}ms {target:6.0f}ms")
    print()


def even_money_table():
    print("even_money: bold play and flat betting on an even-money bet (best of 7)")
    print(f"{'call':>52} {'time':>10} {'target':>8}")
    rows = [((1, 100, 20, 50, 10**6), 1e-3), ((1, 100, 20, 50, 5), 1e-3), ((0.01, 1000, 200, 500, 10**6), 1e-3),
            ((0.01, 10000, 10000, 10000, 100), 10e-3), ((0.01, 10000, 10000, 10000, 1234.57), 1.0),
            # the slowest of 40 random goals, stop-losses and limits at bankroll 10,000
            ((0.01, 10000, 7297.33, 4671.22, 2802.67), 1.0)]
    for args, target in rows:
        seconds = best_time(lambda args=args: odds.even_money(*args))
        print(f"{f'even_money{args}':>52} {seconds * 1e3:8.3f}ms {target * 1e3:6.0f}ms")
    print()


if __name__ == "__main__":
    accuracy_table()
    speed_table()
    range_table()
    live_profile_table()
    even_money_table()
    sys.stdout.flush()
