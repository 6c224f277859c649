"""`tesselon-odds replay`: the strategy played back to back over a log equals the strategy run
directly on the stand-in table scripted with the same numbers, spin for spin; and the command."""

import csv
import io
import json
import os
import sys
import types
import xml.etree.ElementTree as ET
from pathlib import Path

import numpy as np
import pytest
from scipy import stats

import Tesselon
import Tesselon_odds
import Wheelmate
from tesselon_odds_report import replay
from support import children
from support.report import REPLAY, run

C, T = "Demo", "table 1"
SVG = "{http://www.w3.org/2000/svg}"


def seeded_log(seed, n):
    return np.random.default_rng(seed).integers(0, 37, n).tolist()


def direct_sessions(tmp_path, monkeypatch, log, chip, bankroll, goal, stop_loss, wait, corner_limit):
    """Sessions of Tesselon_Strategy run one after another on the stand-in table scripted with the
    log: its first `wait` spins are played before the first session; sessions follow until the
    log's spins are used up (the last may run on into random spins)."""
    played = []  # per spin: (stake in cents, table balance in cents)
    Wheelmate.configure(chips=[chip], corner_limit=corner_limit, balance=10 ** 9, data_dir=str(tmp_path / "direct"),
                        on_spin=lambda i, number, staked, balance: played.append((round(staked * 100),
                                                                                  round(balance * 100))))
    Wheelmate.script_spins(log)
    for _ in range(wait):
        Wheelmate.bet_time_closed(C, T)
        Wheelmate.can_I_bet(C, T)
    played.clear()  # the strip: spins without a bet, before any session
    inside = len(log) - wait
    monkeypatch.setattr(Tesselon, "time", Wheelmate.clock)
    monkeypatch.setenv("APPDATA", str(tmp_path / "appdata"))
    settings = tmp_path / "appdata" / "Parlaywise_Roulette" / "form_data.txt"
    settings.parent.mkdir(parents=True, exist_ok=True)
    bounds = []
    while len(played) < inside:
        start = len(played)
        settings.write_text(json.dumps({"wait": wait}))
        Tesselon.Tesselon_Strategy(C, T, "EUR", chip, bankroll, goal, stop_loss, 0, "me@example.com", "1.0", False)
        bounds.append((start, len(played)))
        if start == len(played):
            break
    records = [json.loads(line) for line in (tmp_path / "direct" / "sessions.jsonl").read_text().splitlines()]
    Wheelmate.configure()
    return played, bounds, records


SETTINGS = [
    pytest.param(1, 100, 20, 50, 0, 100, id="chip 1, no wait"),
    pytest.param(1, 100, 20, 50, 3, 100, id="chip 1, wait 3"),
    pytest.param(0.5, 60, 10, 40, 2, 2, id="corner limit reached"),
    pytest.param(0.05, 25, 5, 30, 1, 1000, id="small chip, stop-loss above the bankroll"),
]


@pytest.mark.parametrize("chip, bankroll, goal, stop_loss, wait, corner_limit", SETTINGS)
@pytest.mark.parametrize("seed", [1, 2])
def test_replay_equals_the_strategy_run_directly(tmp_path, monkeypatch, seed, chip, bankroll, goal, stop_loss, wait,
                                                 corner_limit):
    log = seeded_log(seed, 3000)
    result = replay.replay(log, chip, bankroll, goal, stop_loss, wait, corner_limit)
    played, bounds, records = direct_sessions(tmp_path, monkeypatch, log, chip, bankroll, goal, stop_loss, wait,
                                              corner_limit)
    inside = len(log) - wait  # the spins of the log after the strip
    assert result.first_spin == wait and len(result.stakes) == inside
    assert result.stakes == [stake for stake, _ in played[:inside]]
    balances = [10 ** 11] + [balance for _, balance in played[:inside]]
    assert result.changes == [b - a for a, b in zip(balances, balances[1:])]
    finished = [(b, record) for b, record in zip(bounds, records) if b[1] <= inside]
    assert [s for s in result.sessions if s.finished] == [
        replay.Session(first_spin=wait + start, table_spins=end - start,
                       bets=sum(1 for stake, _ in played[start:end] if stake), outcome=record[7],
                       final_balance=record[6],
                       largest_stake=max([stake for stake, _ in played[start:end]] + [0]) / 100, finished=True)
        for (start, end), record in finished]
    assert sum(1 for s in result.sessions if s.finished) == len(finished)
    if len(result.sessions) > len(finished):
        (last,) = result.sessions[len(finished):]
        start = bounds[len(finished)][0]
        balance_before = played[start - 1][1] if start else 10 ** 11
        assert (last.finished, last.outcome, last.first_spin, last.table_spins) == (False, None, wait + start,
                                                                                    inside - start)
        assert last.bets == sum(1 for stake, _ in played[start:inside] if stake)
        assert last.final_balance == round(bankroll + (played[inside - 1][1] - balance_before) / 100, 2)
    # The table's account is the strategy's own: a whole-cent chip stakes exactly what the account says.
    for (start, end), record in finished:
        before = played[start - 1][1] if start else 10 ** 11
        assert record[6] == pytest.approx(round(bankroll, 2) + (played[end - 1][1] - before) / 100, abs=1e-9)
    assert {record[7] for record in records} <= {"Won", "Lost", "Table Limit", "Tied"}


def test_the_settings_cover_every_outcome_and_an_unfinished_session():
    """The cases above are worth their time: among them, every outcome and unfinished sessions."""
    outcomes = set()
    for param in SETTINGS:
        for seed in (1, 2):
            result = replay.replay(seeded_log(seed, 3000), *param.values)
            outcomes |= {s.outcome for s in result.sessions}
    assert outcomes >= {"Won", "Lost", "Table Limit", None}


def test_sessions_start_where_the_last_ended_and_the_wait_looks_back():
    log = seeded_log(9, 4000)
    looked_back = 0
    for wait in (0, 1, 2, 4):
        result = replay.replay(log, 1, 100, 20, 50, wait, 100)
        first = result.sessions[0].first_spin
        assert first == wait
        ends = [s.first_spin + s.table_spins for s in result.sessions]
        assert [s.first_spin for s in result.sessions[1:]] == ends[:-1] and ends[-1] == len(log)
        if wait:
            # A session whose first spin follows `wait` misses bets on it at once.
            misses = [all(n not in Wheelmate_bet_set() for n in log[s.first_spin - wait:s.first_spin])
                      for s in result.sessions]
            first_bet = [result.stakes[s.first_spin - wait] > 0 for s in result.sessions]
            assert misses == first_bet
            looked_back += sum(misses[1:])
    assert looked_back >= 5  # later sessions that bet at once on the misses the one before left


def Wheelmate_bet_set():
    return {n for corner in Wheelmate.CORNERS for n in Wheelmate.corner_numbers(corner)}


def test_a_session_that_places_no_bet_ends_the_replay():
    """A stop-loss below the first stake: no pass is ever made, so one Tied session is all."""
    result = replay.replay(seeded_log(3, 500), 1, 100, 20, 5, 0, 100)
    assert [(s.outcome, s.table_spins, s.bets, s.final_balance) for s in result.sessions] == [("Tied", 0, 0, 100)]


def test_the_log_ending_mid_wait_leaves_an_unfinished_session():
    """Hit and miss by turns: a wait for three misses in a row never ends."""
    result = replay.replay([17, 1] * 20, 1, 100, 20, 50, 3, 100)
    assert [(s.first_spin, s.table_spins, s.bets, s.outcome, s.final_balance, s.finished)
            for s in result.sessions] == [(3, 37, 0, None, 100, False)]
    assert result.summary["finished"] == 0 and result.summary["won_share"] is None


def test_environment_and_the_strategys_names_are_put_back(tmp_path, monkeypatch):
    monkeypatch.setenv("APPDATA", str(tmp_path))
    settings = tmp_path / "Parlaywise_Roulette" / "form_data.txt"
    settings.parent.mkdir()
    settings.write_text('{"wait": "7"}')
    clock, host = Tesselon.time, Tesselon.Wheelmate
    replay.replay(seeded_log(4, 300), 1, 100, 20, 50, 0, 100)
    assert os.environ["APPDATA"] == str(tmp_path) and settings.read_text() == '{"wait": "7"}'
    assert (Tesselon.time, Tesselon.Wheelmate) == (clock, host)
    monkeypatch.delenv("APPDATA")
    replay.replay(seeded_log(4, 300), 1, 100, 20, 50, 0, 100)
    assert "APPDATA" not in os.environ


def test_the_summary_against_the_exact_chances():
    log = seeded_log(5, 20_000)
    result = replay.replay(log, 1, 100, 20, 50, 1, 5)
    summary, finished = result.summary, [s for s in result.sessions if s.finished]
    live = Tesselon_odds.live_outcomes(1, 100, 20, 50, 5)
    won = sum(s.outcome == "Won" for s in finished)
    assert summary["won_share"] == won / len(finished) and summary["exact_won"] == live["Won"]
    low, high = stats.binom.ppf(0.025, len(finished), live["Won"]), stats.binom.isf(0.025, len(finished), live["Won"])
    assert summary["won_interval"] == [low / len(finished), high / len(finished)]
    assert summary["mean_change"] == pytest.approx(np.mean([s.final_balance - 100 for s in finished]))
    assert summary["expected_change"] == -live["expected_loss"]


@pytest.mark.parametrize("trials, chance", [(1, 0.5), (10, 0.3), (250, 0.5283), (3000, 0.02), (40, 0.999)])
def test_binomial_range_is_scipys_central_range(trials, chance):
    assert replay.binomial_range(trials, chance) == (stats.binom.ppf(0.025, trials, chance),
                                                     stats.binom.isf(0.025, trials, chance))


# ---------------------------------------------------------------- the command



@pytest.fixture
def log_file(tmp_path):
    path = tmp_path / "spins.txt"
    path.write_text("# seeded\n" + "\n".join(map(str, seeded_log(6, 4000))) + "\n")
    return path


def test_json_has_the_keys_the_command_promises(log_file):
    code, out, err = run(["replay", str(log_file), *REPLAY, "--json"])
    assert (code, err) == (0, "")
    data = json.loads(out)
    assert set(data) == {"sessions", "summary"}
    for session in data["sessions"]:
        assert set(session) >= {"first_spin", "table_spins", "bets", "outcome", "final_balance", "largest_stake",
                                "finished"}
    assert set(data["summary"]) >= {"won_share", "exact_won", "won_interval"}
    direct = replay.as_data(replay.replay(seeded_log(6, 4000), 1, 100, 20, 50, 2, 100))
    assert data == json.loads(json.dumps(direct))


def test_csv_and_text(log_file):
    code, out, _ = run(["replay", str(log_file), *REPLAY, "--csv"])
    rows = list(csv.DictReader(io.StringIO(out)))
    assert code == 0 and rows[0]["first_spin"] == "2" and rows[0]["session"] == "1"
    code, text, _ = run(["replay", str(log_file), *REPLAY])
    assert code == 0 and len(text.splitlines()) == len(rows) + 2 + 6 - ("unfinished" not in text)
    assert "exact live chance" in text and "exact expectation" in text and "-0.00" not in text


def test_no_negative_zero_anywhere(log_file):
    """A goal of 0 is won before any spin: every change is 0 and the expected loss is -0.0."""
    args = ["replay", str(log_file), "--chip", "1", "--bankroll", "100", "--goal", "0", "--stop-loss", "50",
            "--wait", "0", "--corner-limit", "100"]
    for form in ([], ["--json"], ["--csv"]):
        code, out, _ = run(args + form)
        assert code == 0 and "-0.0" not in out and "-0%" not in out


@pytest.mark.parametrize("change, message", [
    (["--chip", "0"], "argument --chip: must be positive, not 0"),
    (["--chip", "0.333"], "argument --chip: must be a whole number of cents"),
    (["--wait", "-1"], "argument --wait: must be 0 or more, not -1"),
    (["--wait", "two"], "argument --wait: not a whole number: 'two'"),
    (["--wait", "4000"], "argument --wait: the log holds 4000 spins, none left to bet on after the first 4000"),
    (["--bankroll", "x"], "argument --bankroll: not a number: 'x'"),
])
def test_errors_name_the_flag(log_file, change, message):
    args = list(REPLAY)
    at = args.index(change[0])
    args[at + 1] = change[1]
    code, out, err = run(["replay", str(log_file), *args])
    assert (code, out) == (2, "") and message in err.splitlines()[-1] and "Traceback" not in err


def test_a_bad_log_names_the_file_and_line(tmp_path):
    path = tmp_path / "bad.txt"
    path.write_text("1\n2\nred\n")
    code, _, err = run(["replay", str(path), *REPLAY])
    assert code == 2 and err.splitlines()[-1] == f"tesselon-odds replay: error: {path}, line 3: 'red' is not a " \
                                                 "roulette number (0 to 36)"


def test_help_has_an_example():
    code, out, _ = run(["replay", "--help"])
    assert code == 0 and "example:\n  tesselon-odds replay" in out


def test_replay_needs_neither_scipy_nor_numpy(log_file, monkeypatch):
    for name in ("scipy", "numpy"):
        monkeypatch.setitem(sys.modules, name, None)
    code, out, err = run(["replay", str(log_file), *REPLAY, "--chart", str(log_file.with_suffix(".svg"))])
    assert code == 0 and "sessions finished" in out


def test_never_another_hosts_table(log_file, monkeypatch):
    monkeypatch.setitem(sys.modules, "Wheelmate", types.ModuleType("Wheelmate"))
    code, _, err = run(["replay", str(log_file), *REPLAY])
    assert code == 2 and "is not the stand-in host; the replay plays only on the stand-in's table" in err


def test_the_installed_command_brings_its_stand_in_host(log_file, tmp_path):
    """Run outside this tree, with no host on the path, the command plays on its own copy."""
    command = Path(sys.executable).with_name("tesselon-odds")
    done = children.run([str(command), "replay", str(log_file), *REPLAY, "--csv"], cwd=tmp_path,
                        env=children.environment(path=None, drop=["PYTHONPATH"]), timeout=300, returncode=None)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == run(["replay", str(log_file), *REPLAY, "--csv"])[1]


def test_chart_marks_each_sessions_end(tmp_path, log_file):
    chart = tmp_path / "replay.svg"
    code, out, err = run(["replay", str(log_file), *REPLAY, "--json", "--chart", str(chart)])
    assert code == 0 and err == f"chart written to {chart}\n"
    sessions = json.loads(out)["sessions"]
    root = ET.parse(chart).getroot()
    texts = [element.text for element in root.iter(f"{SVG}text")]
    assert any(t.startswith("Replay: chip 1, bankroll 100") for t in texts)
    assert "balance: bankroll + results so far (amount)" in texts
    marks = [c for c in root.iter(f"{SVG}circle") if float(c.get("r")) < 4.5]  # the legend's are larger
    assert [c.get("class") for c in marks] == [s["outcome"].replace(" ", "-") if s["finished"] else "unfinished"
                                               for s in sessions]
