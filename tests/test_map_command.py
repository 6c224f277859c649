"""`tesselon-odds map`: the live chance of the goal and the expected loss over goal x stop-loss;
its cells are settings_map's, --want picks what a brute-force search over them picks, and its
chart is a heatmap with the chosen cells marked."""

import csv
import io
import json
import xml.etree.ElementTree as ET

import pytest

import Tesselon_odds
from support.report import NEGATIVE_ZERO, run
from tesselon_odds_report import limits

SVG = "{http://www.w3.org/2000/svg}"
GOALS, STOP_LOSSES = [10, 20, 30, 50], [20, 30, 50, 80]
GRID = ["--bankroll", "100", "--chip", "1", "--goals", "10,20,30,50", "--stop-losses", "20,30,50,80"]


def map_json(args):
    code, out, err = run(["map", *args, "--json"])
    assert (code, err) == (0, ""), err
    return json.loads(out)


@pytest.mark.parametrize("extra, corner_limit", [(["--corner-limit", "5"], 5), (["--corner-limit", "0.5"], 0.5),
                                                 ([], None)])
def test_json_is_settings_maps_cells(extra, corner_limit):
    data = map_json([*GRID, *extra])
    limit = corner_limit if corner_limit is not None else max(limits.unlimited(1, g, m) for g in GOALS
                                                              for m in STOP_LOSSES)
    cells = Tesselon_odds.settings_map(1, 100, GOALS, STOP_LOSSES, limit)
    assert [{key: item[key] for key in cell} for item, cell in zip(data, cells)] == cells and len(data) == len(cells)
    assert [(item["goal"], item["max_loss"]) for item in data] == [(g, m) for g in GOALS for m in STOP_LOSSES]
    if corner_limit is None:  # no limit: the figures of a limit far above every stake
        far = Tesselon_odds.settings_map(1, 100, GOALS, STOP_LOSSES, 10 ** 6)
        assert [item["live_won"] for item in data] == [cell["live_won"] for cell in far]
    best = max(data, key=lambda cell: (cell["live_won"], -cell["expected_loss"]))
    assert [item["best"] for item in data] == [item is best for item in data]


def brute_force_want(cells, want):
    """The first cell of least expected loss among those with a live chance of at least want %."""
    chosen = None
    for cell in cells:
        if cell["live_won"] >= want / 100 and (chosen is None or cell["expected_loss"] < chosen["expected_loss"]):
            chosen = cell
    return chosen


@pytest.mark.parametrize("want", [0, 10, 29.5, 40.31, 50, 52.84, 60, 69, 100])
def test_want_picks_the_least_expected_loss_reaching_the_chance(want):
    args = [*GRID, "--corner-limit", "5", "--want", str(want)]
    data = map_json(args)
    chosen = brute_force_want(data, want)
    assert [item["wanted"] for item in data] == [item is chosen for item in data]
    code, out, _ = run(["map", *args])
    (line,) = [line for line in out.splitlines() if "chance of" in line and ("least" in line or "no goal" in line)]
    if chosen is None:
        best = max(data, key=lambda cell: cell["live_won"])
        assert line == (f"no goal and stop-loss here reach a chance of {want}%; the highest is "
                        f"{100 * best['live_won']:.2f}% (goal +{best['goal']}, stop-loss {best['max_loss']})")
    else:
        reaching = sum(cell["live_won"] >= want / 100 for cell in data)
        assert line.startswith(f"+ least expected loss with a chance of at least {want}%: goal +{chosen['goal']}, "
                               f"stop-loss {chosen['max_loss']}: {100 * chosen['live_won']:.2f}%, expected loss "
                               f"{chosen['expected_loss']:.2f} ({reaching} of 16")


def test_the_text_shows_every_cell_in_its_row_and_column():
    data = map_json([*GRID, "--corner-limit", "5"])
    code, out, _ = run(["map", *GRID, "--corner-limit", "5"])
    lines = out.splitlines()
    tables = [lines.index("Chance of reaching the goal (live Won)"), lines.index("Expected loss per session")]
    for start, show in zip(tables, (lambda c: f"{100 * c['live_won']:.2f}%", lambda c: f"{c['expected_loss']:.2f}")):
        assert lines[start + 1].split() == ["goal", "\\", "stop-loss", *map(str, STOP_LOSSES)]
        for i, goal in enumerate(GOALS):
            cells = [cell.rstrip("*+") for cell in lines[start + 3 + i].split()]
            assert cells == [f"+{goal}", *(show(c) for c in data[i * 4:(i + 1) * 4])]
    best = next(c for c in data if c["best"])
    assert (f"* highest chance: goal +{best['goal']}, stop-loss {best['max_loss']}: {100 * best['live_won']:.2f}%, "
            f"expected loss {best['expected_loss']:.2f}") in lines


def test_csv_rows_are_the_cells():
    args = ["map", *GRID, "--corner-limit", "5", "--want", "50"]
    data = json.loads(run([*args, "--json"])[1])
    rows = list(csv.DictReader(io.StringIO(run([*args, "--csv"])[1])))
    assert len(rows) == len(data)
    for row, cell in zip(rows, data):
        assert [float(row[key]) for key in ("goal", "max_loss", "success", "live_won", "expected_loss",
                                            "expected_bets")] == [cell[key] for key in ("goal", "max_loss", "success",
                                                                                        "live_won", "expected_loss",
                                                                                        "expected_bets")]
        assert (row["best"], row["wanted"]) == ("yes" if cell["best"] else "no", "yes" if cell["wanted"] else "no")


def test_a_value_given_again_is_listed_once():
    data = map_json(["--bankroll", "100", "--chip", "1", "--goals", "10,20,10.0", "--stop-losses", "50,50,30"])
    assert [(c["goal"], c["max_loss"]) for c in data] == [(10, 50), (10, 30), (20, 50), (20, 30)]


@pytest.mark.parametrize("want", [None, 50, 99])
def test_the_chart_is_a_heatmap_with_the_chosen_cells_marked(tmp_path, want):
    chart = tmp_path / "map.svg"
    args = [*GRID, "--corner-limit", "5", "--chart", str(chart)] + ([] if want is None else ["--want", str(want)])
    code, _, err = run(["map", *args])
    assert (code, err) == (0, f"chart written to {chart}\n")
    root = ET.fromstring(chart.read_text())
    rects = list(root.iter(f"{SVG}rect"))
    cells = [r for r in rects if r.get("stroke") == "white"]
    assert len(cells) == 2 * len(GOALS) * len(STOP_LOSSES)
    data = map_json([*GRID, "--corner-limit", "5"] + ([] if want is None else ["--want", str(want)]))
    chosen = brute_force_want(data, want) if want is not None else None
    marks = {cls: [r for r in rects if r.get("class") == cls] for cls in ("chosen", "wanted")}
    # Each mark in both maps and in the legend; a --want that no cell reaches marks none.
    assert len(marks["chosen"]) == 3 and len(marks["wanted"]) == (0 if want is None else 1 + 2 * (chosen is not None))
    texts = [t.text for t in root.iter(f"{SVG}text")]
    assert {"stop-loss (amount)", "goal (amount)", "Chance of reaching the goal", "Expected loss per session"} <= set(
        texts)
    # The best cell's mark lies inside the cell of the best goal and stop-loss.
    best = next(i for i, c in enumerate(data) if c["best"])
    cell = cells[best]
    mark = marks["chosen"][0]
    assert float(cell.get("x")) < float(mark.get("x")) < float(cell.get("x")) + float(cell.get("width"))
    assert float(cell.get("y")) < float(mark.get("y")) < float(cell.get("y")) + float(cell.get("height"))
    assert not any(NEGATIVE_ZERO.search(t or "") for t in texts)
    assert not any(name in chart.read_text() for name in ("live_won", "settings_map", "max_loss", "EUR"))


@pytest.mark.parametrize("args, message", [
    (["--bankroll", "100", "--chip", "1", "--goals", "10,x", "--stop-losses", "20"],
     "argument --goals: not a number: 'x'"),
    (["--bankroll", "100", "--chip", "1", "--goals", "10,nan", "--stop-losses", "20"],
     "argument --goals: the 2nd goal must be finite, not nan"),
    (["--bankroll", "100", "--chip", "1", "--goals", "10", "--stop-losses", "20,30,-1e13"],
     "argument --stop-losses: the 3rd stop-loss must be at most 1e12 in magnitude"),
    (["--bankroll", "100", "--chip", "1", "--goals", "10", "--stop-losses", "20,,30"],
     "argument --stop-losses: expected amounts separated by commas"),
    (["--bankroll", "100", "--chip", "0.001", "--goals", "10", "--stop-losses", "20"],
     "argument --chip: must be a whole number of cents"),
    (["--bankroll", "100", "--chip", "1", "--goals", "10", "--stop-losses", "20", "--corner-limit", "inf"],
     "argument --corner-limit: must be finite, not inf"),
    ([*GRID, "--want", "150"], "argument --want: must be a percentage from 0 to 100, not '150'"),
    ([*GRID, "--want", "nan"], "argument --want: must be a percentage from 0 to 100, not 'nan'"),
    ([*GRID, "--chart", ""], "argument --chart: expected a file name, not ''"),
])
def test_errors_name_the_flag(args, message):
    code, out, err = run(["map", *args])
    assert (code, out) == (2, "") and "Traceback" not in err
    assert err.splitlines()[-1].startswith(f"tesselon-odds map: error: {message}")
    assert not any(name in err for name in ("base_unit", "goals[", "max_losses", "max_corner"))


@pytest.mark.parametrize("form", [[], ["--json"], ["--csv"]])
def test_no_negative_zero(form, tmp_path):
    chart = tmp_path / "map.svg"
    code, out, _ = run(["map", "--bankroll", "100", "--chip", "5", "--goals", "0,-0.0,20",
                        "--stop-losses=-0.0,5,50", "--want", "0", *form, "--chart", str(chart)])
    assert code == 0 and not NEGATIVE_ZERO.search(out), out
    assert not NEGATIVE_ZERO.search(chart.read_text())


def test_every_number_flag_reads_other_digits_as_the_same_number():
    plain = run(["map", *GRID, "--corner-limit", "5", "--want", "50", "--json"])
    other = run(["map", "--bankroll", "١٠٠", "--chip", "１", "--goals", "١٠,2_0,３0,٥0", "--stop-losses",
                 "２0,٣٠,50,8_0", "--corner-limit", "٥", "--want", "５0", "--json"])
    assert plain[0] == 0 and other == plain
