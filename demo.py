"""Tesselon end to end on the stand-in host: what `make demo` runs.

1. The base-unit search over the simulated table's chips, and the success estimate of the
   chip it picks.
2. A whole live session on the simulated table, with the wait count taken from the host's
   settings file: one line per spin, then the outcome, the stored session record and the
   balance chart.
3. The exact odds of every chip of the table (`tesselon-odds`): the table and its chart, and the
   search's pick of step 1 beside the truly best chip; then the live session of that chip on the
   table (`tesselon-odds session`: outcomes, final balance, length, stakes, and the even-money
   lines beside them) and the map of goals and stop-losses for it (`tesselon-odds map`).
4. A spin log of the simulated table: `tesselon-odds audit` on it, and on a copy with a stuck
   reading planted in it, then `tesselon-odds replay` of the strategy over it.
5. The installer run against a copy of a small host page, showing the option line it added.

Time on the table is accelerated unless --real-time is given (a session then takes minutes).
"""
import argparse
import importlib.util
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent
sys.path.insert(0, str(ROOT / "hostsim"))

import Live_Graph  # noqa: E402
import Wheelmate  # noqa: E402

CASINO, TABLE, CURRENCY, VERSION = "Demo_casino", "European table 1", "EUR", "1.0"


def heading(text):
    print(f"\n== {text}")


def search_and_estimate(initial_balance, goal, max_loss):
    import Tesselon
    heading(f"Best chip for a bankroll of {initial_balance}, goal +{goal}, stop-loss {max_loss}")
    chips = Wheelmate.get_base_units(CASINO, TABLE, CURRENCY)
    print(f"the table offers chips {list(chips)}")
    base_unit, percentage = Tesselon.Tesselon_Optimal_Base_Unit(CASINO, TABLE, CURRENCY, initial_balance, goal,
                                                                max_loss)
    print(f"best chip: {base_unit} ({percentage}% of simulated sessions reach the goal)")
    estimate = Tesselon.Tesselon_Percentage(base_unit, initial_balance, goal, max_loss)
    print(f"a fresh estimate for chip {base_unit}: {estimate}%")
    return base_unit


def live_session(base_unit, initial_balance, goal, max_loss, wait, out, real_time, seed):
    import Tesselon
    heading(f"Live session on the simulated table: chip {base_unit}, wait for {wait} misses first")
    appdata = out / "appdata"
    settings = appdata / "Parlaywise_Roulette" / "form_data.txt"
    settings.parent.mkdir(parents=True, exist_ok=True)
    settings.write_text(json.dumps({"wait": str(wait), "theme": "dark"}))
    os.environ["APPDATA"] = str(appdata)
    Live_Graph.OUTPUT_DIR = str(out)

    def on_spin(index, number, staked, table_balance):
        stake = f"staked {staked:8.2f}" if staked else "(no bet: waiting)"
        print(f"spin {index:3d}: {number:2d}  {stake:17}  balance {table_balance:9.2f}")

    Wheelmate.configure(seed=seed, balance=initial_balance, data_dir=str(out / "host-data"), real_time=real_time,
                        on_spin=on_spin, light_calls=2)
    Tesselon.time = Wheelmate.clock  # the strategy's pauses run on the table's clock
    Tesselon.Tesselon_Strategy(CASINO, TABLE, CURRENCY, base_unit, initial_balance, goal, max_loss, 0,
                               "player@example.com", VERSION, True)
    record = json.loads((out / "host-data" / "sessions.jsonl").read_text().splitlines()[-1])
    print(f"outcome: {record[7]}; final balance {record[6]} (the table says {Wheelmate.table_balance()})")
    print(f"session record: {record}")
    print(f"settings file after the session: {settings.stat().st_size} bytes")


def exact_odds(picked, initial_balance, goal, max_loss, out):
    from tesselon_odds_report import chip_chart, chips as odds_report
    heading(f"Exact odds of every chip (tesselon-odds), bankroll {initial_balance}, goal +{goal}, "
            f"stop-loss {max_loss}")
    chips = Wheelmate.get_base_units(CASINO, TABLE, CURRENCY)
    corner_limit = Wheelmate.max_bets(CASINO, TABLE)[3]
    rows = odds_report.distinct(odds_report.report(chips, initial_balance, goal, max_loss, corner_limit))
    best = odds_report.best_row(rows)
    print(odds_report.format_table(rows, corner_limit))
    chart = out / "odds.svg"
    chart.write_text(chip_chart.chart_svg(rows, best, initial_balance, goal, max_loss), encoding="utf-8")
    print(f"chart written to {chart}")
    pick = next(row for row in rows if row["base_unit"] == picked)
    verdict = "the truly best chip" if pick is best else (
        f"not the truly best chip {best['base_unit']} ({100 * pick['success']:.4f}% against "
        f"{100 * best['success']:.4f}%)")
    print(f"The search above picked chip {picked}, {verdict}; a search picks chip {best['base_unit']} "
          f"{100 * best['search_pick']:.1f}% of the time.")


def command(args, shown_head=None):
    """Run `tesselon-odds ARGS` as a user would, showing the command and its output (only the first
    `shown_head` lines and what follows the first blank line, when given)."""
    print("$ tesselon-odds " + " ".join(args))
    done = subprocess.run([sys.executable, "-m", "tesselon_odds_report", *args], capture_output=True, text=True)
    lines = done.stdout.splitlines()
    if shown_head is not None and "" in lines:
        blank = lines.index("")
        if blank > shown_head:
            lines = lines[:shown_head] + [f"... ({blank - shown_head} more sessions)"] + lines[blank:]
    print("\n".join(lines))
    if done.stderr:
        print(done.stderr, end="")
    if done.returncode:
        raise SystemExit(f"tesselon-odds {args[0]} failed with exit code {done.returncode}")


def session_and_map(base_unit, initial_balance, goal, max_loss, wait, out):
    corner_limit = f"{Wheelmate.max_bets(CASINO, TABLE)[3]:g}"
    heading(f"The live session of chip {base_unit} on the table (tesselon-odds session), wait {wait}")
    command(["session", "--bankroll", str(initial_balance), "--goal", str(goal), "--stop-loss", str(max_loss),
             "--chip", str(base_unit), "--corner-limit", corner_limit, "--wait", str(wait), "--compare",
             "--chart", str(out / "session.svg")])
    heading(f"Which goal and stop-loss for chip {base_unit} (tesselon-odds map)")
    command(["map", "--bankroll", str(initial_balance), "--chip", str(base_unit), "--goals", "5,10,20,30,50,100",
             "--stop-losses", "10,20,30,50,80,100", "--corner-limit", corner_limit, "--want", "50",
             "--chart", str(out / "map.svg")])


def spin_logs(base_unit, initial_balance, goal, max_loss, out, seed, spins=20_000):
    heading(f"A log of {spins:,} spins of the simulated table: audit, and the strategy replayed on it")
    Wheelmate.configure(seed=seed, data_dir=str(out / "host-data"))
    Wheelmate.clock.sleep(spins * 20)  # the table spins every 20 seconds of its clock
    numbers = Wheelmate.history()[-spins:]
    corner_limit = Wheelmate.max_bets(CASINO, TABLE)[3]
    log = out / "table-spins.txt"
    log.write_text(f"# {spins} spins of the simulated table (seed {seed}), oldest first\n"
                   + "\n".join(map(str, numbers)) + "\n")
    command(["audit", str(log), "--chart", str(out / "audit.svg")])
    heading("The same log with a stuck reading planted in it: eight 23s in a row from index 12,345")
    numbers[12_345:12_353] = [23] * 8
    numbers[12_344] = numbers[12_353] = 22
    stuck = out / "table-spins-stuck.txt"
    stuck.write_text("\n".join(map(str, numbers)) + "\n")
    command(["audit", str(stuck)])
    heading(f"The strategy replayed on the table's log: chip {base_unit}, bankroll {initial_balance}, "
            f"goal +{goal}, stop-loss {max_loss}, wait 2")
    command(["replay", str(log), "--chip", str(base_unit), "--bankroll", str(initial_balance), "--goal", str(goal),
             "--stop-loss", str(max_loss), "--wait", "2", "--corner-limit", f"{corner_limit:g}",
             "--chart", str(out / "replay.svg")], shown_head=8)


def installer_run(out):
    heading("Installer run against a copy of the host's page")
    site = out / "host-page"
    shutil.rmtree(site, ignore_errors=True)
    shutil.copytree(ROOT / "hostsim" / "page", site)
    # Found, not imported: importing it here would patch a page beside the installed module.
    module = Path(importlib.util.find_spec("Tesselon_installer").origin)
    shutil.copy2(module, site / module.name)  # the page lies beside the module, as in the host
    before = (site / "index.html").read_text().splitlines()
    subprocess.run([sys.executable, "-c", "import Tesselon_installer"], cwd=site, check=True,
                   env={**os.environ, "PYTHONPATH": str(site)})
    after = (site / "index.html").read_text().splitlines()
    added = [line for line in after if line not in before]
    where = after.index(added[0]) if added else 0
    for line in after[max(where - 2, 0):where + 2]:
        print(("+ " if line in added else "  ") + line)
    print(f"{len(added)} line added to {site / 'index.html'}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--real-time", action="store_true", help="keep the table's real pauses")
    parser.add_argument("--seed", type=int, default=7, help="seed of the table's wheel and of the simulations")
    parser.add_argument("--out", default=str(ROOT / "demo-out"), help="folder for the host's files and the chart")
    options = parser.parse_args()
    out = Path(options.out).resolve()
    out.mkdir(parents=True, exist_ok=True)
    random.seed(options.seed)

    initial_balance, goal, max_loss = 100, 20, 50
    base_unit = search_and_estimate(initial_balance, goal, max_loss)
    live_session(base_unit, initial_balance, goal, max_loss, 2, out, options.real_time, options.seed)
    exact_odds(base_unit, initial_balance, goal, max_loss, out)
    session_and_map(base_unit, initial_balance, goal, max_loss, 2, out)
    spin_logs(base_unit, initial_balance, goal, max_loss, out, options.seed)
    installer_run(out)


if __name__ == "__main__":
    with tempfile.TemporaryDirectory():
        main()
