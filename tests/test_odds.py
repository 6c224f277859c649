"""`Tesselon_odds` against the exact model, the strategy module's own simulation and live sessions
on the simulated table; the `tesselon-odds` command and its chart."""

import contextlib
import functools
import io
import json
import math
import os
import random
import shutil
import stat
import subprocess
import sys
import threading
import xml.etree.ElementTree as ET
import zlib
from collections import Counter
from decimal import Decimal
from fractions import Fraction
from importlib.metadata import entry_points
from pathlib import Path

import pytest
from hypothesis import given, settings, strategies as st

import Tesselon
import Tesselon_odds
import Wheelmate
from model import odds_model

import tesselon_odds_report
from tesselon_odds_report import arguments, chips as chip_report
from support import children

OUTCOMES = ("Won", "Lost", "Table Limit", "Tied")
Z_999 = 3.2905  # two-sided 99.9%


@functools.lru_cache(maxsize=None, typed=True)
def model_odds(base_unit, initial_balance, goal, max_loss, max_mark):
    return odds_model.simulator_odds(base_unit, initial_balance, goal, max_loss, max_mark)


def within(value, interval, slack):
    return interval.lo - slack <= Fraction(value) <= interval.hi + slack


# ---------------------------------------------------------------- the simulated session, exactly

# (base_unit, initial_balance, goal, max_loss, max_mark): the model leaves heads above max_mark open.
EXACT_SETTINGS = [
    pytest.param(1, 10, 2, 6, 1600, id="ints"),
    pytest.param(1.0, 10.0, 2.0, 6.0, 1600, id="the same in floats"),
    pytest.param(1, 10, 0, 6, 800, id="goal 0"),
    pytest.param(0.5, 10, 3, 7, 600, id="half units"),
    pytest.param(0.35, 10, 1.05, 4.2, 400, id="rounded stakes"),
    pytest.param(0.05, 20.43, 0.15, 0.45, 80, id="floor tie"),
    pytest.param(0.05, 20.1, 0.3, 0.9, 80, id="goal tie"),
    pytest.param(1, 100, 20, 5, 100, id="stop-loss below the first stake"),
    pytest.param(1, 100, -3, 5, 100, id="no bet, goal below 0"),
    pytest.param(2, 100.004, 20, 12.006, 1600, id="amounts rounded first"),
]


@pytest.mark.parametrize("base_unit, initial_balance, goal, max_loss, max_mark", EXACT_SETTINGS)
@pytest.mark.slow
def test_session_profile_lies_within_the_exact_bounds(base_unit, initial_balance, goal, max_loss, max_mark):
    exact = model_odds(base_unit, initial_balance, goal, max_loss, max_mark)
    profile = Tesselon_odds.session_profile(base_unit, initial_balance, goal, max_loss)
    assert 0 <= profile["error_bound"] <= 1e-9
    assert within(profile["success"], exact.success, profile["error_bound"]), (profile, exact.success)
    for name in ("expected_spins", "expected_wagered", "expected_final_balance"):
        bounds = getattr(exact, name)
        assert within(profile[name], bounds, 1e-6 * abs(bounds.hi)), (name, profile[name], bounds)
    assert profile["expected_loss"] == pytest.approx(profile["expected_wagered"] / 37, rel=1e-9, abs=1e-12)
    assert profile["expected_final_balance"] == pytest.approx(round(initial_balance, 2) - profile["expected_loss"],
                                                              rel=1e-9, abs=1e-12)
    # The estimate's range moves monotonically with the chance, so the bounds' ranges enclose it.
    low_lo, high_lo = odds_model.estimate_range(exact.success.lo)
    low_hi, high_hi = odds_model.estimate_range(min(exact.success.hi, Fraction(1)))
    low, high = profile["estimate_range"]
    assert low_lo <= low <= low_hi and high_lo <= high <= high_hi
    assert (low, high) == odds_model.estimate_range(profile["success"])
    assert Tesselon_odds.success_probability(base_unit, initial_balance, goal, max_loss) == profile["success"]


def test_answers_are_floats_and_arguments_bind_by_keyword():
    profile = Tesselon_odds.session_profile(max_loss=50, goal=20, initial_balance=100, base_unit=1)
    assert set(profile) == {"success", "error_bound", "expected_spins", "expected_wagered",
                            "expected_final_balance", "expected_loss", "estimate_range"}
    assert all(type(profile[name]) is float for name in profile if name != "estimate_range")
    assert type(profile["estimate_range"]) is tuple and all(type(x) is float for x in profile["estimate_range"])
    assert type(Tesselon_odds.success_probability(1, 100, 20, 50)) is float


@pytest.mark.parametrize("base_unit, initial_balance, goal, max_loss, max_mark", [
    pytest.param(0.05, 20.43, 0.15, 0.45, 40, id="floor tie"),
    pytest.param(0.05, 20.1, 0.3, 0.9, 30, id="goal tie"),
])
def test_tie_cases_follow_the_doubles_not_exact_cents(base_unit, initial_balance, goal, max_loss, max_mark):
    # The same rules on Decimals are exact cents: a different answer, which the module must not give.
    cents = odds_model.simulator_odds(*(Decimal(repr(x)) for x in (base_unit, initial_balance, goal, max_loss)),
                                      max_mark).success
    doubles = model_odds(base_unit, initial_balance, goal, max_loss, max_mark).success
    assert max(cents.lo - doubles.hi, doubles.lo - cents.hi) > Fraction(1, 100)
    assert Tesselon_odds.success_probability(base_unit, initial_balance, goal, max_loss) in doubles


def as_amount(cents):
    return cents // 100 if cents % 100 == 0 else cents / 100


@st.composite
def small_settings(draw):
    """Amounts in whole cents (whole ones as ints), goals of either sign, and a stop-loss from below
    zero to four first-level stakes, where the model's bounds stay cheap."""
    base_unit = draw(st.sampled_from([1, 2, 3, 0.5, 0.05, 0.1, 0.35, 1.0, 2.5]))
    unit = round(base_unit * 100)
    uniform = draw(st.randoms(use_true_random=False))  # hypothesis's integers favour the smallest
    return (base_unit, as_amount(uniform.randint(30, 3000)), as_amount(uniform.randint(-300, 3000)),
            as_amount(uniform.randint(-unit, 24 * unit)))


@settings(deadline=None, max_examples=80)
@given(small_settings())
def test_session_profile_lies_within_the_exact_bounds_of_any_small_setting(setting):
    base_unit, initial_balance, goal, max_loss = setting
    exact = model_odds(*setting, round(initial_balance, 2) + 20 * abs(round(max_loss, 2)) + 1)
    profile = Tesselon_odds.session_profile(*setting)
    assert within(profile["success"], exact.success, profile["error_bound"])
    for name in ("expected_spins", "expected_wagered", "expected_final_balance"):
        bounds = getattr(exact, name)
        assert within(profile[name], bounds, 1e-6 * abs(bounds.hi) + 1e-12), name


@settings(deadline=None, max_examples=60)
@given(small_settings(), st.sampled_from([0.01, 0.5, 1, 2, 4, 100.0]))
def test_live_outcomes_are_exact_for_any_small_setting(setting, max_corner):
    exact = odds_model.live_outcomes(*setting, max_corner)
    live = Tesselon_odds.live_outcomes(*setting, max_corner)
    for name, value in exact.items():
        assert live[name] == pytest.approx(float(value), rel=1e-12, abs=1e-12), name


# ---------------------------------------------------------------- the simulated session, by simulation

SIMULATED_SETTINGS = [
    (1, 100, 20, 50), (0.5, 100, 20, 50), (2.5, 100.0, 20.0, 50.0), (5, 100, 20, 50), (0.35, 100, 20, 50),
    (0.05, 20.43, 0.15, 0.45), (0.05, 20.1, 0.3, 0.9), (1, 10, 2, 6), (0.1, 30, 5, 10), (25, 1000, 200, 500),
]


@pytest.mark.parametrize("settings", SIMULATED_SETTINGS, ids=str)
def test_success_agrees_with_400_000_simulated_sessions(settings):
    # Each estimate is 1000 sessions of the strategy module's own simulator, its count exact in tenths.
    random.seed(zlib.crc32(repr(settings).encode()))  # str hashes differ from run to run
    with contextlib.redirect_stdout(io.StringIO()):
        successes = sum(round(Tesselon.Tesselon_Percentage(*settings) * 10) for _ in range(400))
    n = 400 * odds_model.REPETITION
    profile = Tesselon_odds.session_profile(*settings)
    p = profile["success"]
    assert abs(successes / n - p) <= Z_999 * math.sqrt(p * (1 - p) / n) + profile["error_bound"], (successes / n, p)


# ---------------------------------------------------------------- the live loop

# (base_unit, initial_balance, goal, max_loss, max_corner)
LIVE_SETTINGS = [
    pytest.param(1, 100, 20, 50, 1000, id="generous limit"),
    pytest.param(0.5, 100, 20, 30, 2, id="won, lost and the table limit"),
    pytest.param(0.5, 100, 20, 20, 4, id="won, lost and tied"),
    pytest.param(1, 20, 5, 10, 4, id="small"),
    pytest.param(0.05, 20.43, 0.15, 0.45, 1, id="floor tie"),
    pytest.param(0.05, 20.1, 0.3, 0.9, 1, id="goal tie"),
    pytest.param(2.5, 100.0, 20, 50.0, 40.0, id="floats"),
    pytest.param(1, 100, 20, 5, 10, id="stop-loss below the first stake"),
    pytest.param(1, 100, 0, 5, 10, id="goal 0"),
    pytest.param(1, 100, 20, 50, 0.5, id="limit below the first stake"),
    pytest.param(1, 20, 9, 6, 1000, id="back at the start, next stake too big"),
]


@pytest.mark.parametrize("base_unit, initial_balance, goal, max_loss, max_corner", LIVE_SETTINGS)
def test_live_outcomes_are_exact(base_unit, initial_balance, goal, max_loss, max_corner):
    exact = odds_model.live_outcomes(base_unit, initial_balance, goal, max_loss, max_corner)
    live = Tesselon_odds.live_outcomes(base_unit, initial_balance, goal, max_loss, max_corner)
    assert set(live) == set(OUTCOMES) | {"expected_spins", "expected_loss"}
    assert all(type(value) is float for value in live.values())
    assert math.fsum(live[word] for word in OUTCOMES) == pytest.approx(1, abs=1e-12)
    for name, value in exact.items():
        assert live[name] == pytest.approx(float(value), rel=1e-12, abs=1e-12), name


def test_the_live_table_cases_cover_every_outcome():
    # Not a check of the module: the table of live settings above must reach all four words.
    reached = set()
    for param in LIVE_SETTINGS:
        exact = odds_model.live_outcomes(*param.values)
        reached |= {word for word in OUTCOMES if exact[word] > 0}
    assert reached == set(OUTCOMES)


@pytest.fixture
def fresh_table():
    """The simulated table, set up anew for the next test when this one is done."""
    yield Wheelmate
    Wheelmate.configure()


@pytest.fixture
def table(fresh_table, tmp_path, monkeypatch):
    monkeypatch.setattr(Tesselon, "time", Wheelmate.clock)
    monkeypatch.setenv("APPDATA", str(tmp_path / "appdata"))
    settings = tmp_path / "appdata" / "Parlaywise_Roulette" / "form_data.txt"
    settings.parent.mkdir(parents=True)

    def play(sessions, base_unit, initial_balance, goal, max_loss, max_corner, wait):
        """Outcome words of `sessions` live sessions on freshly seeded tables."""
        data = tmp_path / f"data-{wait}"
        for seed in range(sessions):
            settings.write_text(json.dumps({"wait": str(wait)}))
            Wheelmate.configure(seed=seed, balance=10 * initial_balance, data_dir=str(data),
                                corner_limit=max_corner)
            # A wait count of 0 is taken from the settings file, which says the same.
            Tesselon.Tesselon_Strategy("Demo", "table 1", "EUR", base_unit, initial_balance, goal, max_loss, 0,
                                       "player@example.com", "1.0", False)
        records = [json.loads(line) for line in (data / "sessions.jsonl").read_text().splitlines()]
        return Counter(record[7] for record in records)

    return play


@pytest.mark.parametrize("settings, wait", [
    ((1, 20, 5, 10, 4), 0),
    ((1, 20, 5, 10, 4), 3),
    ((0.5, 100, 20, 30, 2), 0),
    ((1, 20, 9, 6, 1000), 0),
])
@pytest.mark.slow
def test_live_outcomes_agree_with_sessions_on_the_table(table, settings, wait):
    sessions = 3000
    outcomes = table(sessions, *settings, wait)
    chances = Tesselon_odds.live_outcomes(*settings)
    for word in OUTCOMES:
        p = chances[word]
        assert abs(outcomes[word] / sessions - p) <= Z_999 * math.sqrt(p * (1 - p) / sessions), (word, outcomes)


# ---------------------------------------------------------------- the chip search

RANKINGS = [
    pytest.param((0.1, 0.5, 1, 5, 25), 100, 20, 50, id="issue table"),
    pytest.param((0.05, 0.1, 0.5, 1, 2.5, 5, 25), 100, 20, 50, id="demo table"),
    pytest.param((1, 1.0, 2.5), 100, 20, 50, id="equal chips, first wins ties"),
    pytest.param((50, 1), 100, 20, 5, id="excluded first, admitted never succeeds"),
    pytest.param((1, 50), 100, 20, 5, id="admitted first, never succeeds"),
    pytest.param((200, 300), 100, 20, 50, id="all excluded"),
]


@pytest.mark.parametrize("chips, initial_balance, goal, max_loss", RANKINGS)
def test_rank_base_units_matches_the_exact_search(chips, initial_balance, goal, max_loss):
    rows = Tesselon_odds.rank_base_units(list(chips), initial_balance, goal, max_loss)
    assert [row["base_unit"] for row in rows] == list(chips)
    assert all(row["base_unit"] is chip for row, chip in zip(rows, chips))
    admitted = [chip <= goal and chip <= initial_balance and chip <= max_loss for chip in chips]
    assert [row["admitted"] for row in rows] == admitted
    for row, chip, ok in zip(rows, chips, admitted):
        if ok:
            profile = Tesselon_odds.session_profile(chip, initial_balance, goal, max_loss)
            assert row["success"] == profile["success"]
            assert row["expected_loss"] == profile["expected_loss"]
            assert tuple(row["estimate_range"]) == profile["estimate_range"]
        else:
            assert row["success"] == 0.0
    picks = odds_model.search_picks(chips, [row["success"] for row in rows], initial_balance, goal, max_loss)
    for row, pick in zip(rows, picks):
        assert row["search_pick"] == pytest.approx(float(pick), abs=1e-9)
    assert math.fsum(row["search_pick"] for row in rows) == pytest.approx(1, abs=1e-9)


def test_many_chips_rank_as_their_distinct_values():
    """Thousands of chips of a few values (1 and 1.0 distinct objects of one lattice, 25 and 50
    not admitted): each row is its value's row, the picks add up to 1, and of the copies of one
    value the earlier is picked at least as often (it wins the ties)."""
    values = [0.1, 0.5, 1, 1.0, 2.5, 5, 25, 50]
    rng = random.Random(7)
    chips = [rng.choice(values) for _ in range(6000)]
    rows = Tesselon_odds.rank_base_units(chips, 100, 20, 50)
    alone_rows = Tesselon_odds.rank_base_units(values, 100, 20, 50)
    distinct = {(type(chip), chip): row for chip, row in zip(values, alone_rows)}
    assert all(row["base_unit"] is chip for row, chip in zip(rows, chips))
    for row, chip in zip(rows, chips):
        alone = distinct[type(chip), chip]
        assert [row[key] for key in ("admitted", "success", "expected_loss", "estimate_range")] == \
            [alone[key] for key in ("admitted", "success", "expected_loss", "estimate_range")]
        assert row["search_pick"] >= 0.0 and (row["admitted"] or row["search_pick"] == 0.0)
    assert math.fsum(row["search_pick"] for row in rows) == pytest.approx(1, abs=1e-9)
    for value in values:
        picks = [row["search_pick"] for row, chip in zip(rows, chips) if (type(chip), chip) == (type(value), value)]
        assert all(a >= b for a, b in zip(picks, picks[1:])), value


def test_repeated_chips_are_picked_as_the_exact_search_picks_them():
    chips = [0.5, 1, 1.0, 5, 25, 1, 0.5, 5, 1.0, 2.5] * 4
    rows = Tesselon_odds.rank_base_units(iter(chips), 100, 20, 50)  # any iterable
    picks = odds_model.search_picks(chips, [row["success"] for row in rows], 100, 20, 50)
    for row, pick in zip(rows, picks):
        assert row["search_pick"] == pytest.approx(float(pick), rel=1e-13, abs=1e-300)


@pytest.mark.parametrize("chips, initial_balance, goal, max_loss, runs", [
    ((0.1, 0.5, 1, 5, 25), 100, 20, 50, 300),
    ((1, 1.0, 2.5), 100, 20, 50, 300),
    ((50, 1), 100, 20, 5, 20),
])
def test_search_pick_agrees_with_repeated_searches(monkeypatch, chips, initial_balance, goal, max_loss, runs):
    # The host offers the chips as they stand (the simulated table would refuse 1 and 1.0 as one chip).
    monkeypatch.setattr(Wheelmate, "get_base_units", lambda casino, table, currency: list(chips))
    random.seed(2024)
    picked = Counter()
    with contextlib.redirect_stdout(io.StringIO()):
        for _ in range(runs):
            chosen = Tesselon.Tesselon_Optimal_Base_Unit("Demo", "table 1", "EUR", initial_balance, goal, max_loss)[0]
            picked[next(i for i, chip in enumerate(chips) if chip is chosen)] += 1  # 1 and 1.0 are two chips
    rows = Tesselon_odds.rank_base_units(chips, initial_balance, goal, max_loss)
    for i, row in enumerate(rows):
        p = row["search_pick"]
        assert abs(picked[i] / runs - p) <= Z_999 * math.sqrt(p * (1 - p) / runs) + 1e-9, (i, picked, p)


# ---------------------------------------------------------------- the command

ISSUE_ARGS = ["--bankroll", "100", "--goal", "20", "--stop-loss", "50", "--chips", "0.1,0.5,1,5,25"]


def run_command(args, capsys):
    code = tesselon_odds_report.main(args)
    captured = capsys.readouterr()
    return code, captured.out, captured.err


def data_rows(out, count):
    """The cells of the table's rows, below its header and rule."""
    return [line.split() for line in out.splitlines()[2:2 + count]]


def test_command_prints_a_row_per_chip_and_marks_the_best(capsys):
    code, out, err = run_command(ISSUE_ARGS + ["--corner-limit", "100"], capsys)
    assert code == 0 and err == ""
    rows = Tesselon_odds.rank_base_units([0.1, 0.5, 1, 5, 25], 100, 20, 50)
    best = max((row for row in rows if row["admitted"]), key=lambda row: row["success"])
    table = data_rows(out, len(rows))
    assert [cells[0].lstrip("*") for cells in table] == ["0.1", "0.5", "1", "5", "25"]
    assert [cells[0].startswith("*") for cells in table] == [row is best for row in rows]
    for cells, row in zip(table, rows):
        if row["admitted"]:
            live = Tesselon_odds.live_outcomes(row["base_unit"], 100, 20, 50, 100)
            profile = Tesselon_odds.session_profile(row["base_unit"], 100, 20, 50)
            low, high = row["estimate_range"]
            assert cells[1:5] == [f"{100 * row['success']:.4f}%", f"{low:.1f}%", "to", f"{high:.1f}%"]
            assert cells[5:8] == [f"{100 * row['search_pick']:.4f}%", f"{profile['expected_loss']:.2f}",
                                  f"{profile['expected_spins']:.2f}"]
            assert cells[8:] == [f"{100 * live[word]:.4f}%" for word in OUTCOMES]
        else:
            assert cells[1:3] == ["not", "searched"]
    summary = next(line for line in out.splitlines() if line.startswith("* best chip"))
    assert f"{100 * best['search_pick']:.4f}%" in summary and f"{100 * (1 - best['search_pick']):.4f}%" in summary


def test_command_amounts_are_held_as_the_host_holds_them():
    assert [type(x) for x in arguments.amounts("1,0.5, 2 ,1e1")] == [int, float, int, float]
    rows = chip_report.report(arguments.amounts("1,1.0"), 100, 20, 50)
    assert [type(row["base_unit"]) for row in rows] == [int, float]


@pytest.mark.parametrize("chips, message", [
    ("1,x", "argument --chips: not a number: 'x'"),
    ("1,,2", "argument --chips: expected amounts separated by commas, not '1,,2'"),
])
def test_command_rejects_what_is_not_an_amount(capsys, chips, message):
    code, out, err = run_command(["--bankroll", "100", "--goal", "20", "--stop-loss", "50", "--chips", chips], capsys)
    assert (code, out) == (2, "")
    assert err.startswith("usage: tesselon-odds") and err.splitlines()[-1] == f"tesselon-odds: error: {message}"


@pytest.mark.parametrize("bankroll, goal, stop_loss, chip_list, message", [
    ("100", "20", "50", "0,1", "argument --chips: the 1st chip must be positive, not 0"),
    ("100", "20", "50", "1,-0.5", "argument --chips: the 2nd chip must be positive, not -0.5"),
    ("nan", "20", "50", "1", "argument --bankroll: must be finite, not nan"),
    ("100", "inf", "50", "1", "argument --goal: must be finite, not inf"),
    ("100", "20", "-inf", "1", "argument --stop-loss: must be finite, not -inf"),
])
def test_command_shows_the_modules_error_with_exit_code_2(capsys, bankroll, goal, stop_loss, chip_list, message):
    amount, amounts = arguments.amount, arguments.amounts
    with pytest.raises(ValueError):
        Tesselon_odds.rank_base_units(amounts(chip_list), amount(bankroll), amount(goal), amount(stop_loss))
    # "--stop-loss=-inf": a value that looks like an option is given with "=".
    code, out, err = run_command([f"--bankroll={bankroll}", f"--goal={goal}", f"--stop-loss={stop_loss}",
                                  f"--chips={chip_list}"], capsys)
    assert (code, out) == (2, "")
    assert err.startswith("usage: tesselon-odds") and err.splitlines()[-1] == f"tesselon-odds: error: {message}"


def test_the_console_script_is_installed(capsys):
    (script,) = entry_points(group="console_scripts", name="tesselon-odds")
    assert script.value == "tesselon_odds_report:main"
    args = ["--bankroll", "20", "--goal", "5", "--stop-loss", "10", "--chips", "0.5,1,25"]
    run = children.run([str(Path(sys.executable).with_name("tesselon-odds")), *args], returncode=None)
    assert (run.returncode, run.stderr) == (0, "")
    assert run.stdout == run_command(args, capsys)[1]
    bad = children.run([str(Path(sys.executable).with_name("tesselon-odds")), *args[:-1], "0"], returncode=None)
    assert (bad.returncode, bad.stderr) == (2, run_command([*args[:-1], "0"], capsys)[2])


def converter():
    """A command turning an SVG file into a PNG file, if a real converter is installed."""
    if shutil.which("rsvg-convert"):
        return lambda svg, png: subprocess.run(["rsvg-convert", "-o", str(png), str(svg)], check=True)
    with contextlib.suppress(ImportError, OSError):
        import cairosvg
        return lambda svg, png: cairosvg.svg2png(url=str(svg), write_to=str(png))
    return None


@pytest.mark.parametrize("chips", ["0.5,1,2.5,5,25,50,100", "1", "200,1", "2.5,1.0"])
def test_chart_is_a_well_formed_svg_that_renders(tmp_path, capsys, chips):
    chart = tmp_path / "odds.svg"
    args = ["--bankroll", "100", "--goal", "20", "--stop-loss", "50", "--chips", chips, "--chart", str(chart)]
    code, _, err = run_command(args, capsys)
    assert code == 0 and err == f"chart written to {chart}\n"
    root = ET.parse(chart).getroot()
    assert root.tag == "{http://www.w3.org/2000/svg}svg"
    texts = [element.text for element in root.iter("{http://www.w3.org/2000/svg}text")]
    assert any("Chance of reaching the goal" in text for text in texts)
    assert any("Expected loss" in text for text in texts)
    assert all(texts.count(chip) >= 2 for chip in chips.split(","))  # a tick label in each panel
    rows = Tesselon_odds.rank_base_units(arguments.amounts(chips), 100, 20, 50)
    for row in rows:
        if row["admitted"]:
            assert f"{100 * row['success']:.2f}" in texts
            loss = Tesselon_odds.session_profile(row["base_unit"], 100, 20, 50)["expected_loss"]
            assert f"{loss:.2f}" in texts
    assert texts.count("best") == 1
    convert = converter()
    if convert is not None:
        png = tmp_path / "odds.png"
        convert(chart, png)
        data = png.read_bytes()
        assert data[:8] == b"\x89PNG\r\n\x1a\n"
        width, height = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
        assert width == int(root.get("width")) and height == int(root.get("height"))


# ---------------------------------------------------------------- the chart's file

# About 25 KB of chart, and a chart of one chip (4 KB) that stands for the one written before.
LARGE_CHART_ARGS = ["--bankroll", "100", "--goal", "20", "--stop-loss", "50",
                    "--chips", ",".join(f"{0.05 * i:.2f}" for i in range(1, 51))]
SMALL_CHART_ARGS = ["--bankroll", "100", "--goal", "20", "--stop-loss", "50", "--chips", "1"]


def folder_state(folder):
    """Every name in `folder` with what it holds (a file's bytes, a link's target, a folder's names)."""
    state = {}
    for entry in sorted(Path(folder).iterdir()):
        if entry.is_symlink():
            state[entry.name] = ("link", os.readlink(entry))
        elif entry.is_dir():
            state[entry.name] = ("folder", sorted(p.name for p in entry.iterdir()))
        else:
            state[entry.name] = ("file", entry.read_bytes())
    return state


@pytest.fixture
def small_tmpfs(tmp_path):
    """A 16 KiB tmpfs, where this user may mount one."""
    folder = tmp_path / "small"
    folder.mkdir()
    if not shutil.which("mount") or os.geteuid() != 0:
        pytest.skip("mounting a tmpfs takes root")
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", str(folder)], capture_output=True)
    if mounted.returncode != 0:
        pytest.skip(f"cannot mount a tmpfs here: {mounted.stderr.decode(errors='replace').strip()}")
    try:
        yield folder
    finally:
        subprocess.run(["umount", str(folder)], check=True)


def write_old_chart(path, capsys):
    assert run_command([*SMALL_CHART_ARGS, "--chart", str(path)], capsys)[0] == 0
    return path.read_bytes()


def run_command_limited(args, file_size):
    """The command in a child process whose files may grow to `file_size` bytes only (the
    interpreter ignores SIGXFSZ, so a write past it fails with EFBIG)."""
    import resource

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
    run = children.python("-m", "tesselon_odds_report", *args, env=children.environment(path=None), preexec_fn=limit,
                          returncode=None)
    return run.returncode, run.stdout, run.stderr


def chart_failure(case, tmp_path, capsys, request):
    """(chart path, folder to watch, how the command runs) for each way a chart cannot be written."""
    if case == "missing folder":
        return tmp_path / "missing" / "odds.svg", tmp_path, run_command
    if case == "a folder":
        (tmp_path / "odds.svg").mkdir()
        (tmp_path / "odds.svg" / "inside").write_text("kept")
        return tmp_path / "odds.svg", tmp_path, run_command
    if case == "/dev/full":
        if not os.path.exists("/dev/full"):
            pytest.skip("no /dev/full")
        return Path("/dev/full"), tmp_path, run_command
    if case == "full tmpfs":
        folder = request.getfixturevalue("small_tmpfs")
        write_old_chart(folder / "odds.svg", capsys)
        return folder / "odds.svg", folder, run_command
    assert case == "file size limit"
    if not hasattr(os, "fork"):
        pytest.skip("sets a resource limit in a child process")
    write_old_chart(tmp_path / "odds.svg", capsys)
    return tmp_path / "odds.svg", tmp_path, lambda args, capsys: run_command_limited(args, 16384)


@pytest.mark.parametrize("case", ["missing folder", "a folder", "/dev/full", "full tmpfs", "file size limit"])
def test_a_chart_that_cannot_be_written_is_one_line_and_leaves_the_file_as_it_was(case, tmp_path, capsys, request):
    chart, folder, run = chart_failure(case, tmp_path, capsys, request)
    before = folder_state(folder)
    code, out, err = run([*LARGE_CHART_ARGS, "--chart", str(chart)], capsys)
    assert code == 1
    assert "* best chip" in out and "chart written" not in out + err  # the table comes first
    assert len(err.splitlines()) == 1 and "Traceback" not in err, err
    assert err.startswith(f"tesselon-odds: error: cannot write the chart to {chart}: ")
    # The old chart whole, and no temporary file left beside it.
    assert folder_state(folder) == before


def test_a_chart_replaced_keeps_its_link_and_permissions(tmp_path, capsys):
    real = tmp_path / "charts" / "odds.svg"
    real.parent.mkdir()
    write_old_chart(real, capsys)
    real.chmod(0o640)
    link = tmp_path / "latest.svg"
    link.symlink_to(real)
    code, out, err = run_command([*ISSUE_ARGS, "--chart", str(link)], capsys)
    assert (code, err) == (0, f"chart written to {link}\n") and "* best chip" in out
    assert link.is_symlink() and os.readlink(link) == str(real)
    assert stat.S_IMODE(real.stat().st_mode) == 0o640
    assert "0.5" in [element.text for element in ET.parse(real).getroot().iter("{http://www.w3.org/2000/svg}text")]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["charts", "latest.svg"]
    assert [p.name for p in real.parent.iterdir()] == ["odds.svg"]


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="needs a named pipe")
def test_a_chart_to_a_pipe_is_written_into_it(tmp_path, capsys):
    """A path that is no regular file (a pipe, /dev/stdout) is written, not replaced."""
    pipe = tmp_path / "chart.fifo"
    os.mkfifo(pipe)
    received = []
    reader = threading.Thread(target=lambda: received.append(pipe.read_bytes()))
    reader.start()
    try:
        code, out, err = run_command([*ISSUE_ARGS, "--chart", str(pipe)], capsys)
    finally:
        # Unblock a reader still waiting for a writer. Non-blocking: a reader that has just read
        # the chart and ended leaves no one to open against, and a blocking open would wait for
        # ever (ENXIO instead).
        if reader.is_alive():
            with contextlib.suppress(OSError):
                os.close(os.open(pipe, os.O_WRONLY | os.O_NONBLOCK))
        reader.join()
    assert (code, err) == (0, f"chart written to {pipe}\n")
    assert stat.S_ISFIFO(pipe.lstat().st_mode)
    assert ET.fromstring(received[0]).tag == "{http://www.w3.org/2000/svg}svg"
    assert [p.name for p in tmp_path.iterdir()] == ["chart.fifo"]


def test_the_help_tells_the_exit_codes(capsys):
    code, out, _ = run_command(["--help"], capsys)
    assert code == 0
    assert "1 when the chart cannot be written" in " ".join(out.split())
