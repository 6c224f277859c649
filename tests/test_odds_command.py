"""The `tesselon-odds` command's conventions, alike for every subcommand: chips by default, --json
and --csv, --version, errors that name the flag, no negative zero, the report alone on stdout."""

import csv
import io
import json
import math
import random
import re
import subprocess
import sys
from importlib import metadata
from pathlib import Path

import pytest

import Tesselon
import Tesselon_odds
from support.report import NEGATIVE_ZERO, REPLAY, SETTINGS, run
from tesselon_odds_report import arguments, chips



@pytest.fixture
def log(tmp_path):
    path = tmp_path / "spins.txt"
    rng = random.Random(8)
    path.write_text("\n".join(str(rng.randint(0, 36)) for _ in range(3000)) + "\n")
    return str(path)


def command_args(command, log):
    """A run of `command` that succeeds."""
    return {"chips": ["chips", *SETTINGS, "--chips", "0.5,1,25", "--corner-limit", "5"],
            "audit": ["audit", log], "replay": ["replay", log, *REPLAY],
            "session": ["session", *SETTINGS, "--chip", "1", "--corner-limit", "5", "--wait", "2", "--compare"],
            "map": ["map", "--bankroll", "100", "--chip", "1", "--goals", "10,20", "--stop-losses", "20,50",
                    "--want", "50"]}[command]


# ---------------------------------------------------------------- chips, named or not

@pytest.mark.parametrize("args", [
    [*SETTINGS, "--chips", "0.1,0.5,1,5,25", "--corner-limit", "5"],
    [*SETTINGS, "--chips", "1,5", "--json"],
    [*SETTINGS, "--chips", "1,5", "--csv"],
    [*SETTINGS, "--chips", "1,x"],
    ["--goal", "20", "--chips", "1"],
    ["--bankroll=nan", "--goal", "20", "--stop-loss", "50", "--chips", "1"],
    ["--bankroll", "1", "--help"],
])
def test_chips_is_the_default_command(args):
    def as_typed(text):  # a message names the command as it was typed, and its usage wraps to fit
        return " ".join(text.replace("tesselon-odds chips", "tesselon-odds").split())
    code, out, err = run(args)
    named = run(["chips", *args])
    assert code == named[0] and (out == named[1] or "usage:" in out)
    assert (as_typed(out), as_typed(err)) == (as_typed(named[1]), as_typed(named[2]))


def test_the_top_level_lists_the_commands_and_needs_one():
    code, out, _ = run(["--help"])
    assert code == 0 and all(name in out for name in ("chips", "audit", "replay", "session", "map"))
    assert "tesselon-odds --bankroll 100" in out
    for args, message in [([], "the following arguments are required: COMMAND"),
                          (["100"], "argument COMMAND: invalid choice: '100'")]:
        code, out, err = run(args)
        assert (code, out) == (2, "") and err.splitlines()[-1].startswith(f"tesselon-odds: error: {message}")


# ---------------------------------------------------------------- what every subcommand does alike

@pytest.mark.parametrize("args, prog", [
    (["--version"], "tesselon-odds"),
    ([*SETTINGS, "--version"], "tesselon-odds"),
    (["chips", "--version"], "tesselon-odds chips"),
    (["audit", "--version"], "tesselon-odds audit"),
    (["replay", "--version"], "tesselon-odds replay"),
    (["session", "--version"], "tesselon-odds session"),
    (["map", "--version"], "tesselon-odds map"),
])
def test_version_is_the_packages(args, prog):
    assert metadata.version("tesselon") == Tesselon_odds.__version__ == Tesselon.__version__
    assert run(args) == (0, f"{prog} {metadata.version('tesselon')}\n", "")


@pytest.mark.parametrize("args, prog", [
    (["--help"], "tesselon-odds"),
    (["chips", "--help"], "tesselon-odds chips"),
    ([*SETTINGS, "--help"], "tesselon-odds"),
    (["audit", "--help"], "tesselon-odds audit"),
    (["replay", "--help"], "tesselon-odds replay"),
    (["session", "--help"], "tesselon-odds session"),
    (["map", "--help"], "tesselon-odds map"),
])
def test_help_shows_an_example_and_the_exit_status(args, prog):
    code, out, _ = run(args)
    assert code == 0 and out.startswith(f"usage: {prog} ")
    assert re.search(r"^examples?:\n  tesselon-odds ", out, re.MULTILINE) and "\nexit status: 0" in out


@pytest.mark.parametrize("command", ["chips", "audit", "replay", "session", "map"])
def test_json_and_csv_are_the_report_alone_on_stdout(command, log, tmp_path):
    chart = tmp_path / "chart.svg"
    args = command_args(command, log)
    text = run(args)
    charted, json_run, csv_run = (run([*args, *form, "--chart", str(chart)]) for form in ([], ["--json"], ["--csv"]))
    assert [r[0] for r in (text, charted, json_run, csv_run)] == [0, 0, 0, 0]
    assert text[2] == "" and charted[1] == text[1]
    assert charted[2] == json_run[2] == csv_run[2] == f"chart written to {chart}\n"
    data = json.loads(json_run[1])
    rows = list(csv.reader(io.StringIO(csv_run[1])))
    assert len({len(row) for row in rows}) == 1 and len(rows) >= 2
    if command == "chips":
        assert [item["chip"] for item in data] == [0.5, 1, 25] and [row[0] for row in rows[1:]] == ["0.5", "1", "25"]


@pytest.mark.parametrize("command", ["chips", "audit", "replay", "session", "map"])
def test_an_empty_chart_name_is_refused(command, log, tmp_path):
    code, out, err = run([*command_args(command, log), "--chart", ""])
    assert (code, out) == (2, "")
    assert err.splitlines()[-1] == f"tesselon-odds {command}: error: argument --chart: expected a file name, not ''"


# Each flag that a bad value reaches, as the command and as the solver refuses it.
ERRORS = [
    (["--bankroll", "x", "--goal", "20", "--stop-loss", "50", "--chips", "1"],
     "argument --bankroll: not a number: 'x'"),
    ([*SETTINGS, "--chips", "1", "--corner-limit", "1,5"], "argument --corner-limit: not a number: '1,5'"),
    (["--bankroll=-inf", "--goal", "20", "--stop-loss", "50", "--chips", "1"],
     "argument --bankroll: must be finite, not -inf"),
    (["--bankroll", "100", "--goal", "1e13", "--stop-loss", "50", "--chips", "1"],
     "argument --goal: must be at most 1e12 in magnitude, not 10000000000000.0"),
    (["--bankroll", "100", "--goal", "20", "--stop-loss", "nan", "--chips", "1"],
     "argument --stop-loss: must be finite, not nan"),
    ([*SETTINGS, "--chips", "1,5,0.333"], "argument --chips: the 3rd chip must be a whole number of cents (its stakes "
     "must round as those of a multiple of 0.01 do), not 0.333"),
    ([*SETTINGS, "--chips", "1", "--corner-limit", "inf"], "argument --corner-limit: must be finite, not inf"),
    ([*SETTINGS, "--chips=1,-0.0"], "argument --chips: the 2nd chip must be positive, not 0.0"),
    # Beyond what the solver takes (its words are its own).
    (["--bankroll", "1000000000", "--goal", "100000000", "--stop-loss", "500000000", "--chips", "1,0.01"],
     "argument --chips: "),
    (["replay", "LOG", *REPLAY[:1], "0", *REPLAY[2:]], "argument --chip: must be positive, not 0"),
    (["replay", "LOG", *REPLAY[:-1], "nan"], "argument --corner-limit: must be finite, not nan"),
    (["replay", "LOG", *REPLAY[:3], "1e13", *REPLAY[4:]], "argument --bankroll: must be at most 1e12 in magnitude"),
    (["replay", "LOG", *REPLAY[:-3], "2.5", *REPLAY[-2:]], "argument --wait: not a whole number: '2.5'"),
    (["audit", "LOG", "--json", "--csv"], "argument --csv: not allowed with argument --json"),
]


@pytest.mark.parametrize("args, message", ERRORS, ids=lambda x: x if isinstance(x, str) else None)
def test_errors_name_the_flag_and_exit_2(args, message, log):
    args = [log if word == "LOG" else word for word in args]
    code, out, err = run(args)
    prog = "tesselon-odds" if args[0].startswith("-") else f"tesselon-odds {args[0]}"
    assert (code, out) == (2, "") and "Traceback" not in err
    assert err.startswith(f"usage: {prog} ") and err.splitlines()[-1].startswith(f"{prog}: error: {message}")
    assert not re.search(r"\b(base_unit|initial_balance|max_loss|max_corner|chips\[)", err)


def test_a_live_solve_refused_names_the_chip(monkeypatch):
    def refuse(base_unit, *settings):
        raise ValueError("base_unit is too fine for these settings: the live solve would take 5e8 steps, at most 4e8")
    monkeypatch.setattr(Tesselon_odds, "live_outcomes", refuse)
    code, out, err = run([*SETTINGS, "--chips", "1,0.5", "--corner-limit", "5"])
    assert (code, out) == (2, "")
    assert err.splitlines()[-1] == ("tesselon-odds: error: argument --chips: the 1st chip is too fine for these "
                                    "settings: the live solve would take 5e8 steps, at most 4e8")


def test_the_installed_command_names_the_flag_without_a_traceback():
    command = Path(sys.executable).with_name("tesselon-odds")
    for args, message in ERRORS[2], ERRORS[5]:
        done = subprocess.run([str(command), *args], capture_output=True, text=True, timeout=120)
        assert (done.returncode, done.stdout) == (2, "") and "Traceback" not in done.stderr
        assert done.stderr.splitlines()[-1].startswith(f"tesselon-odds: error: {message}")


@pytest.mark.parametrize("message, flags, expected", [
    ("initial_balance with max_loss, and initial_balance with goal, must each be at most 1e12 in magnitude together",
     {"initial_balance": "--bankroll"}, "argument --bankroll: the bankroll with the stop-loss, and the bankroll with "
     "goal, must each be at most 1e12 in magnitude together"),
    ("base_unit: the session needs more than 99 high-water marks to solve", {"base_unit": "--chip"},
     "argument --chip: the session needs more than 99 high-water marks to solve"),
    ("chips[10] must be positive, not 0", {"chips": "--chips"},
     "argument --chips: the 11th chip must be positive, not 0"),
    ("chips[1] must be positive, not 0", {"base_unit": "--chip"}, "chips[1] must be positive, not 0"),
    ("goal must be an int or a float, not str", {"goal": "--goal"},
     "argument --goal: must be an int or a float, not str"),
    ("something else went wrong", {"goal": "--goal"}, "something else went wrong"),
])
def test_solver_messages_as_usage_errors(message, flags, expected):
    assert arguments.solver_error(ValueError(message), flags) == expected


# ---------------------------------------------------------------- numbers

@pytest.mark.parametrize("text, value", [
    ("1", 1), ("+7 ", 7), ("1_000", 1000), ("١٢", 12), ("１２", 12), ("٠.٥", 0.5), ("0.5", 0.5), ("1e1", 10.0),
    ("1.0", 1.0), ("-0", 0), ("-0.0", 0.0), ("-0e3", 0.0), ("10000000000000", 10 ** 13),
])
def test_numbers_are_read_as_python_reads_them(text, value):
    """An int where int() reads one (underscores and any script's digits included), else a float;
    a zero has no sign."""
    for read in (arguments.amount, lambda t: arguments.amounts(f"3,{t}")[1]):
        number = read(text)
        assert (type(number), number) == (type(value), value) and math.copysign(1, number) == 1
    if type(value) is int and value >= 0:
        assert arguments.count(text) == value


@pytest.mark.parametrize("text", ["1__0", "_1", "1_", "0x10", "½", "²", "1,5", "one", ""])
def test_numbers_python_does_not_read_are_refused(text):
    for read in (arguments.amount, arguments.count):
        with pytest.raises(Exception, match="not a"):
            read(text)


def test_every_number_flag_reads_other_digits_as_the_same_number(log):
    plain = run([*SETTINGS, "--chips", "0.5,1,5", "--corner-limit", "5", "--json"])
    other = run(["--bankroll", "١٠٠", "--goal", "2_0", "--stop-loss", "５０", "--chips", "٠.٥,1,٥", "--corner-limit",
                 "５", "--json"])
    assert plain[0] == 0 and other == plain
    replayed = run(["replay", log, *REPLAY, "--csv"])
    digits = {"1": "١", "100": "1_00", "20": "２０", "50": "٥0", "2": "٢"}
    assert run(["replay", log, *[digits.get(word, word) for word in REPLAY], "--csv"]) == replayed


# ---------------------------------------------------------------- no negative zero

# Settings where a figure is or rounds to zero: -0.0 from the solver (a live session that places no
# bet: won at once, or its first stake beyond the stop-loss), 1 - a search pick just above 1, and
# amounts given as -0.0.
ZERO_SETTINGS = [
    ["--bankroll", "100", "--goal", "20", "--stop-loss", "50", "--chips", "0.01", "--corner-limit", "5"],
    ["--bankroll", "100", "--goal", "0", "--stop-loss", "50", "--chips", "1,2", "--corner-limit", "5"],
    ["--bankroll", "100", "--goal", "20", "--stop-loss", "5", "--chips", "1,5", "--corner-limit", "5"],
    ["--bankroll", "100", "--goal", "20", "--stop-loss", "50", "--chips", "10,1", "--corner-limit", "0"],
    ["--bankroll", "100", "--goal=-0.0", "--stop-loss=-0.0", "--chips", "1"],
    ["--bankroll", "100", "--goal=20", "--stop-loss=-0.0", "--chips", "1", "--corner-limit=-0.0"],
]


def test_the_zero_settings_hold_negative_zeros():
    assert math.copysign(1, Tesselon_odds.live_outcomes(1, 100, 0, 50, 5)["expected_loss"]) == -1
    assert math.copysign(1, Tesselon_odds.live_outcomes(5, 100, 20, 5, 5)["expected_loss"]) == -1
    assert 1 - Tesselon_odds.rank_base_units([0.01], 100, 20, 50)[0]["search_pick"] < 0


@pytest.mark.parametrize("args", ZERO_SETTINGS, ids=" ".join)
@pytest.mark.parametrize("form", [[], ["--json"], ["--csv"]])
def test_no_negative_zero_anywhere(args, form, tmp_path):
    chart = tmp_path / "chart.svg"
    code, out, _ = run([*args, *form, "--chart", str(chart)])
    assert code == 0 and not NEGATIVE_ZERO.search(out), out
    assert not NEGATIVE_ZERO.search(chart.read_text())


# ---------------------------------------------------------------- which chips, and why

@pytest.mark.parametrize("bankroll, goal, stop_loss, chip, reason", [
    (100, 20, 50, 25, "larger than the goal"),
    (100, 20, 50, 200, "larger than the goal"),  # the first test that fails
    (10, 20, 50, 15, "larger than the bankroll"),
    (10, 100, 50, 60, "larger than the bankroll"),
    (100, 20, 5, 8, "larger than the stop-loss"),
    (100, 0, 50, 1, "larger than the goal"),
    (100, -3, 50, 1, "larger than the goal"),
    (100, 20, -1, 1, "larger than the stop-loss"),
    (100, 20, 50, 20, None),  # each test is "at most"
    (20, 20, 20, 20.0, None),
])
def test_a_chip_not_searched_says_why(bankroll, goal, stop_loss, chip, reason):
    args = [f"--bankroll={bankroll}", f"--goal={goal}", f"--stop-loss={stop_loss}", f"--chips=0.5,{chip}"]
    row = Tesselon_odds.rank_base_units([0.5, chip], bankroll, goal, stop_loss)[1]
    assert row["admitted"] is (reason is None)
    code, out, _ = run(args)
    line = out.splitlines()[3]
    assert code == 0 and line.split()[0].lstrip("*") == str(chip)
    assert ("not searched" in line and reason in line) if reason else "not searched" not in line
    (item,) = [item for item in json.loads(run([*args, "--json"])[1]) if item["chip"] == chip]
    assert (item["searched"], item["reason"]) == (reason is None, reason)
    assert (item["success"] is None) is (reason is not None)
    rows = list(csv.DictReader(io.StringIO(run([*args, "--csv"])[1])))
    assert rows[1]["reason"] == (reason or "") and rows[1]["searched"] == ("no" if reason else "yes")


@pytest.mark.parametrize("args, first", [
    (["--bankroll", "100", "--goal", "20", "--stop-loss", "50", "--chips", "200,25"], "200"),
    (["--bankroll", "100", "--goal", "0", "--stop-loss", "50", "--chips", "1,2", "--corner-limit", "5"], "1"),
    (["--bankroll", "5", "--goal", "20", "--stop-loss", "50", "--chips", "10"], "10"),
])
def test_with_no_chip_searched_the_report_says_so(args, first):
    """The search then answers its first chip with 0%: no pick of the table's rows, nor a best chip."""
    code, out, _ = run(args)
    lines = out.splitlines()
    rows = lines[2:2 + args[-1 if args[-2] == "--chips" else -3].count(",") + 1]
    assert code == 0 and "*" not in out and "best chip" not in out
    assert all("not searched" in row and "%" not in row for row in rows)
    assert ("No chip passes the search's filter (at most the goal, the bankroll and the stop-loss): the chip search "
            f"scores every chip 0% and returns the first, {first}.") in lines
    data = json.loads(run([*args, "--json"])[1])
    assert [item["best"] or item["searched"] for item in data] == [False] * len(data)


@pytest.mark.parametrize("chip_list, listed", [
    ("1,1,5", ["1", "5"]),
    ("1,1.0", ["1"]),
    ("1.0,5,1", ["1.0", "5"]),
    ("0.5,1,0.50,1.0,1,25,25", ["0.5", "1", "25"]),
])
def test_a_chip_given_again_is_listed_once(chip_list, listed):
    """Equal chips (1 and 1.0 alike) have one odds; the search picks the value when it picks any copy."""
    given = arguments.amounts(chip_list)
    rows = Tesselon_odds.rank_base_units(given, 100, 20, 50)
    code, out, _ = run([*SETTINGS, "--chips", chip_list])
    assert code == 0 and [line.split()[0].lstrip("*") for line in out.splitlines()[2:2 + len(listed)]] == listed
    assert out.splitlines()[2 + len(listed)].startswith("* best chip: ")  # the summary follows the rows
    data = json.loads(run([*SETTINGS, "--chips", chip_list, "--json"])[1])
    assert [str(item["chip"]) for item in data] == listed
    for item in data:
        picks = [row["search_pick"] for row in rows if row["base_unit"] == item["chip"]]
        assert item["search_pick"] == pytest.approx(min(1.0, math.fsum(picks)), abs=1e-15)
    assert math.fsum(item["search_pick"] for item in data) == pytest.approx(1, abs=1e-12)
    assert [item["best"] for item in data].count(True) == 1


# ---------------------------------------------------------------- the chip report's data

def test_chips_json_and_csv_hold_the_tables_figures():
    args = [*SETTINGS, "--chips", "0.5,1,25", "--corner-limit", "5"]
    data = json.loads(run([*args, "--json"])[1])
    rows = Tesselon_odds.rank_base_units([0.5, 1, 25], 100, 20, 50)
    assert [set(item) for item in data] == [{"chip", "best", "searched", "reason", "search_pick", "success",
                                            "error_bound", "estimate_range", "expected_loss", "expected_spins",
                                            "expected_wagered", "expected_final_balance", "live"}] * 3
    for item, row in zip(data, rows):
        assert item["search_pick"] == row["search_pick"]
        if row["admitted"]:
            profile = Tesselon_odds.session_profile(row["base_unit"], 100, 20, 50)
            live = Tesselon_odds.live_outcomes(row["base_unit"], 100, 20, 50, 5)
            profile["estimate_range"] = list(profile["estimate_range"])
            assert {name: item[name] for name in profile} == profile
            assert item["live"] == {"outcomes": {word: live[word] for word in ("Won", "Lost", "Table Limit", "Tied")},
                                    "expected_spins": live["expected_spins"], "expected_loss": live["expected_loss"]}
        else:
            assert item["live"] is None and item["success"] is None and item["reason"] == "larger than the goal"
    table = list(csv.DictReader(io.StringIO(run([*args, "--csv"])[1])))
    assert list(table[0]) == ["chip", "best", "searched", "reason", "success", "estimate_low", "estimate_high",
                              "search_pick", "expected_loss", "expected_spins", "live_won", "live_lost",
                              "live_table_limit", "live_tied"]
    assert [row["best"] for row in table] == ["no", "yes", "no"]
    assert float(table[1]["success"]) == data[1]["success"] and float(table[1]["live_won"]) == data[1]["live"][
        "outcomes"]["Won"]
    assert table[2]["success"] == table[2]["expected_loss"] == table[2]["live_won"] == ""
    assert "live" not in json.loads(run([*SETTINGS, "--chips", "1", "--json"])[1])[0]


def test_readme_example_is_what_the_command_prints():
    readme = (Path(__file__).resolve().parents[1] / "README.md").read_text()
    block = readme.split("$ tesselon-odds ", 1)[1].split("```", 1)[0]
    command, _, printed = block.partition("\n")
    assert run(command.split()) == (0, printed, "")


def test_reasons_follow_the_search_filter_for_every_chip():
    """The reason is given exactly where rank_base_units does not admit a chip."""
    amounts = [0.5, 1, 5, 10, 20, 20.5, 25, 50, 50.0, 99, 100, 101]
    for bankroll, goal, stop_loss in [(100, 20, 50), (20, 100, 50), (100, 50, 20), (50, 50, 50), (10, 0, 5)]:
        for row in chips.report(amounts, bankroll, goal, stop_loss):
            reason = chips.not_searched(row["base_unit"], bankroll, goal, stop_loss)
            assert (reason is None) is row["admitted"] and row.get("reason") == reason
