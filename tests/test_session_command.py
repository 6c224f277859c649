"""`tesselon-odds session`: one chip's live profile as the player reads it; its figures are
live_profile's, its text shows them, its chart marks them, and its errors name the flags."""

import csv
import io
import json
import xml.etree.ElementTree as ET

import pytest

import Tesselon_odds
import tesselon_odds_report.command
from support.report import NEGATIVE_ZERO, SETTINGS, run
from tesselon_odds_report import limits, session
from tesselon_odds_report.formats import duration

SVG = "{http://www.w3.org/2000/svg}"

# (flags, live_profile's arguments)
CASES = [
    pytest.param([*SETTINGS, "--chip", "1", "--corner-limit", "5", "--wait", "2"], (1, 100, 20, 50, 5, 2),
                 id="chip 1, corner limit 5, wait 2"),
    pytest.param([*SETTINGS, "--chip", "0.5", "--corner-limit", "2", "--wait", "0"], (0.5, 100, 20, 50, 2, 0),
                 id="the corner limit ends sessions"),
    pytest.param(["--bankroll", "60", "--goal", "10", "--stop-loss", "75", "--chip", "0.25", "--corner-limit", "100",
                  "--wait", "3"], (0.25, 60, 10, 75, 100, 3), id="stop-loss above the bankroll"),
]


def session_json(args):
    code, out, err = run(["session", *args, "--json"])
    assert (code, err) == (0, ""), err
    return json.loads(out)


@pytest.mark.parametrize("args, solved", CASES)
def test_json_holds_live_profiles_figures(args, solved):
    data = session_json(args)
    profile = json.loads(json.dumps(Tesselon_odds.live_profile(*solved)))
    assert {key: data[key] for key in profile} == profile
    chip, bankroll, goal, stop_loss, corner_limit, wait = solved
    assert data["settings"] == {"chip": chip, "bankroll": bankroll, "goal": goal, "stop_loss": stop_loss,
                                "corner_limit": corner_limit, "wait": wait}
    assert data["time"]["expected_seconds"] == 40 * profile["expected_table_spins"]
    assert data["time"]["quantiles_seconds"] == {q: 40 * n for q, n in profile["table_spins_quantiles"].items()}
    assert "even_money" not in data


@pytest.mark.parametrize("args, solved", CASES)
def test_the_text_shows_what_the_player_needs(args, solved):
    code, out, err = run(["session", *args, "--seconds-per-spin", "30"])
    profile = Tesselon_odds.live_profile(*solved)
    assert (code, err) == (0, "")
    lines = out.splitlines()

    def row(first):
        (line,) = [line for line in lines if line.startswith(first)]
        return line.split()

    for word in ("Won", "Lost", "Tied"):
        assert row(word)[-1] == f"{100 * profile['outcomes'][word]:.4f}%"
    assert row("Table Limit")[-1] == f"{100 * profile['outcomes']['Table Limit']:.4f}%"
    assert f"expected loss per session: {profile['expected_loss']:.2f}" in lines
    # Each final balance (or bin) with its chance, the bins holding every balance's chance.
    bins = session.histogram(profile["final_balance"])
    assert sum(chance for *_, chance in bins) == pytest.approx(1, abs=1e-12)
    for low, high, chance in bins:
        label = f"{low:,.2f}" if low == high else f"{low:,.2f} to {high:,.2f}"
        assert any(line.strip().startswith(f"{label}  ") and f"{100 * chance:.4f}%" in line for line in lines)
    start = f"start {solved[1]:.2f}, goal {solved[1] + solved[2]:.2f}, floor {solved[1] - solved[3]:.2f}"
    assert start in lines
    assert row("bets")[1:] == [f"{profile['expected_bets']:.2f}",
                               *(f"{profile['bets_quantiles'][q]:,}" for q in ("50", "90", "99"))]
    assert row("table spins")[2:] == [f"{profile['expected_table_spins']:,.2f}",
                                      *(f"{profile['table_spins_quantiles'][q]:,}" for q in ("50", "90", "99"))]
    times = [duration(30 * profile["expected_table_spins"]),
             *(duration(30 * profile["table_spins_quantiles"][q]) for q in ("50", "90", "99"))]
    (time_line,) = [line for line in lines if line.startswith("time at 30 s a spin")]
    assert " ".join(time_line.split()) == "time at 30 s a spin " + " ".join(times)
    for stake, chance in profile["largest_stake"]:
        assert any(line.split()[:1] == [f"{stake:,.2f}".removesuffix(".00")] and line.endswith(f"{100 * chance:.4f}%")
                   for line in lines)


def test_the_issues_example_reads_as_the_player_asks():
    """Chip 1 at 100 / 20 / 50, corner limit 5, wait 2: about 10.3 bets and 81 table spins (median
    80, 90% within 139), and a stake of 24 or more in 70.5% of sessions."""
    data = session_json([*SETTINGS, "--chip", "1", "--corner-limit", "5", "--wait", "2"])
    assert round(data["expected_bets"], 1) == 10.3 and round(data["expected_table_spins"]) == 81
    assert data["table_spins_quantiles"]["50"] == 80 and data["table_spins_quantiles"]["90"] == 139
    assert dict(map(tuple, data["largest_stake"]))[24] == pytest.approx(0.705, abs=5e-4)


@pytest.mark.parametrize("chip, goal, stop_loss", [(1, 20, 50), (0.5, 50, 20), (5, 20, 5), (25, 20, 50),
                                                   (0.05, 5, 2)])
def test_with_no_corner_limit_no_stake_is_limited(chip, goal, stop_loss):
    """The default limit is one no stake reaches: the same figures as a limit far above every stake."""
    args = ["--bankroll", "100", "--goal", str(goal), "--stop-loss", str(stop_loss), "--chip", str(chip)]
    data = session_json(args)
    assert data == session_json([*args, "--wait", "0"])
    far = Tesselon_odds.live_profile(chip, 100, goal, stop_loss, 10 ** 6, 0)
    assert {key: data[key] for key in far} == json.loads(json.dumps(far))
    assert data["outcomes"]["Table Limit"] == 0 and data["settings"]["corner_limit"] is None


def test_csv_holds_the_same_figures():
    args = ["session", *SETTINGS, "--chip", "1", "--corner-limit", "5", "--wait", "2", "--compare"]
    data = json.loads(run([*args, "--json"])[1])
    rows = list(csv.reader(io.StringIO(run([*args, "--csv"])[1])))
    assert rows[0] == ["figure", "key", "value"] and {len(row) for row in rows} == {3}
    table = {}
    for figure, key, value in rows[1:]:
        table.setdefault(figure, {})[key] = float(value)
    assert table["outcome"] == data["outcomes"]
    assert table["final_balance"] == {str(balance): chance for balance, chance in data["final_balance"]}
    assert table["bets"] == {"mean": data["expected_bets"], **data["bets_quantiles"]}
    assert table["table_spins"] == {"mean": data["expected_table_spins"], **data["table_spins_quantiles"]}
    assert table["largest_stake"] == {str(stake): chance for stake, chance in data["largest_stake"]}
    for way in ("bold_play", "flat"):
        assert table[way] == {figure: data["even_money"][way][figure]
                              for figure in ("success", "expected_loss", "expected_spins")}


@pytest.mark.parametrize("extra, max_stake", [([], None), (["--max-stake", "10"], 10)])
def test_compare_adds_the_even_money_lines(extra, max_stake):
    args = ["session", *SETTINGS, "--chip", "1", "--corner-limit", "5", "--compare", *extra]
    data = json.loads(run([*args, "--json"])[1])
    stake = limits.unlimited(1, 20, 50) if max_stake is None else max_stake
    assert data["even_money"] == Tesselon_odds.even_money(1, 100, 20, 50, stake)
    code, out, _ = run(args)
    lines = out.splitlines()
    assert code == 0
    for words, way in (("bold play", "bold_play"), ("flat betting, 6 a spin", "flat")):
        (line,) = [line for line in lines if line.startswith(words)
                   and line.split()[-3].endswith("%")]
        figures = data["even_money"][way]
        assert line.split()[-3:] == [f"{100 * figures['success']:.4f}%", f"{figures['expected_loss']:.2f}",
                                     f"{figures['expected_spins']:.2f}"]
    (own,) = [line for line in lines if line.startswith("this strategy, live")]
    assert own.split()[-3] == f"{100 * data['outcomes']['Won']:.4f}%"


@pytest.mark.parametrize("chip, goal, stop_loss", [(1, 20, 50), (0.5, 50, 20), (1, 200, 30)])
def test_no_stake_limit_means_bold_play_is_never_limited(chip, goal, stop_loss):
    """The stake limit left out is one that bold play never reaches: the figures of a far higher
    limit, within their error bounds."""
    left_out = Tesselon_odds.even_money(chip, 100, goal, stop_loss, limits.unlimited(chip, goal, stop_loss))
    far = Tesselon_odds.even_money(chip, 100, goal, stop_loss, 10 ** 6)
    for way in ("bold_play", "flat"):
        bound = left_out[way]["error_bound"] + far[way]["error_bound"]
        assert left_out[way]["success"] == pytest.approx(far[way]["success"], abs=bound)
        for figure in ("expected_loss", "expected_spins"):
            assert left_out[way][figure] == pytest.approx(far[way][figure], rel=1e-6)


def test_the_chart_marks_the_start_goal_and_floor(tmp_path):
    chart = tmp_path / "session.svg"
    code, _, err = run(["session", *SETTINGS, "--chip", "1", "--corner-limit", "5", "--wait", "2", "--chart",
                        str(chart)])
    assert (code, err) == (0, f"chart written to {chart}\n")
    root = ET.fromstring(chart.read_text())
    profile = Tesselon_odds.live_profile(1, 100, 20, 50, 5, 2)
    texts = [element.text for element in root.iter(f"{SVG}text")]
    lines = {element.get("class"): element for element in root.iter(f"{SVG}line")
             if element.get("class") in ("floor", "start", "goal")}
    assert {"floor 50", "start 100", "goal 120"} <= set(texts) and set(lines) == {"floor", "start", "goal"}
    # The marks stand in order along the balance axis, the bars of balances between them.
    xs = {name: float(line.get("x1")) for name, line in lines.items()}
    assert xs["floor"] < xs["start"] < xs["goal"]
    bars = [element for element in root.iter(f"{SVG}rect") if element.get("class") == "bar"]
    shown = [chance for _, chance in profile["final_balance"] if chance > 0]
    assert len(bars) == len(shown) + len(profile["largest_stake"])
    for q in ("q50", "q90", "q99"):
        assert sum(element.get("class") == q for element in root.iter(f"{SVG}rect")) == 3  # two rows, the legend
    assert f"mean {profile['expected_bets']:,.1f}; 50% within {profile['bets_quantiles']['50']:,}, 90% within " \
           f"{profile['bets_quantiles']['90']:,}, 99% within {profile['bets_quantiles']['99']:,}" in texts
    assert not any(NEGATIVE_ZERO.search(text or "") for text in texts)


@pytest.mark.parametrize("args, message", [
    ([*SETTINGS, "--chip", "0"], "argument --chip: must be positive, not 0"),
    ([*SETTINGS, "--chip", "0.333"], "argument --chip: must be a whole number of cents"),
    ([*SETTINGS, "--chip", "1", "--corner-limit", "nan"], "argument --corner-limit: must be finite, not nan"),
    (["--bankroll", "inf", "--goal", "20", "--stop-loss", "50", "--chip", "1"],
     "argument --bankroll: must be finite, not inf"),
    ([*SETTINGS, "--chip", "1", "--wait", "-1"], "argument --wait: must be 0 or more, not -1"),
    ([*SETTINGS, "--chip", "1", "--wait", "2.5"], "argument --wait: not a whole number: '2.5'"),
    ([*SETTINGS, "--chip", "1", "--seconds-per-spin", "0"], "argument --seconds-per-spin: must be a finite number "
     "above 0, not '0'"),
    ([*SETTINGS, "--chip", "1", "--max-stake", "10"], "argument --max-stake: is a limit of --compare"),
    ([*SETTINGS, "--chip", "1", "--compare", "--max-stake", "nan"], "argument --max-stake: must be finite, not nan"),
    ([*SETTINGS, "--chip", "1", "--chart", ""], "argument --chart: expected a file name, not ''"),
    ([*SETTINGS], "the following arguments are required: --chip"),
])
def test_errors_name_the_flag(args, message):
    code, out, err = run(["session", *args])
    assert (code, out) == (2, "") and "Traceback" not in err
    assert err.splitlines()[-1].startswith(f"tesselon-odds session: error: {message}")
    assert not any(name in err for name in ("base_unit", "initial_balance", "max_loss", "max_corner", "max_stake"))


@pytest.mark.parametrize("args", [
    ["--bankroll", "100", "--goal", "0", "--stop-loss", "50", "--chip", "1"],
    ["--bankroll", "100", "--goal", "20", "--stop-loss", "5", "--chip", "5", "--compare"],
    ["--bankroll", "100", "--goal=-0.0", "--stop-loss=-0.0", "--chip", "1", "--corner-limit=-0.0"],
], ids=" ".join)
@pytest.mark.parametrize("form", [[], ["--json"], ["--csv"]])
def test_no_negative_zero(args, form, tmp_path):
    chart = tmp_path / "chart.svg"
    code, out, _ = run(["session", *args, *form, "--chart", str(chart)])
    assert code == 0 and not NEGATIVE_ZERO.search(out), out
    assert not NEGATIVE_ZERO.search(chart.read_text())


@pytest.mark.parametrize("final_balance, rows", [
    ([[50.0, 0.5], [120.0, 0.5]], [(50.0, 50.0, 0.5), (120.0, 120.0, 0.5)]),
    ([[round(0.03 * k, 2), 1 / 40] for k in range(40)], None),
    ([[-10.0 + 0.07 * k, 1 / 300] for k in range(300)], None),
])
def test_the_histogram_bins_hold_every_balance(final_balance, rows):
    bins = session.histogram(final_balance)
    if rows is not None:
        assert bins == rows
        return
    assert len(bins) <= session.HISTOGRAM_ROWS and sum(chance for *_, chance in bins) == pytest.approx(1)
    width = round(100 * (bins[0][1] - bins[0][0])) + 1
    assert str(width).strip("0") in ("1", "2", "5")  # a round width in cents
    for (low, high, _), (next_low, _, _) in zip(bins, bins[1:]):
        assert round(100 * (next_low - high)) == 1 and round(100 * (high - low)) + 1 == width
    for balance, _ in final_balance:
        assert any(low - 1e-9 <= balance <= high + 1e-9 for low, high, _ in bins)


@pytest.mark.parametrize("seconds, text", [(0, "0 s"), (40, "40 s"), (59.4, "59 s"), (59.6, "1 min"), (3240, "54 min"),
                                           (3599, "1 h"), (58400, "16 h 13 min"), (90000, "25 h")])
def test_durations_read_as_a_player_says_them(seconds, text):
    assert duration(seconds) == text


def test_a_session_too_long_to_follow_points_at_what_can_be():
    code, out, err = run(["session", "--bankroll", "1000", "--goal", "200", "--stop-loss", "500", "--chip", "0.01",
                          "--corner-limit", "5", "--wait", "2"])
    assert (code, out) == (2, "") and "Traceback" not in err
    message = err.splitlines()[-1]
    assert message.startswith("tesselon-odds session: error: a session with chip 0.01 ")
    assert "chip 0.05 or more can be" in message and "tesselon-odds chips with --corner-limit gives" in message
    assert "live_outcomes" not in message


def test_a_quantile_near_its_share_is_marked():
    """A pure formatting case: live_profile names the quantiles it cannot pin to the spin."""
    code, out, _ = run(["session", *SETTINGS, "--chip", "1", "--wait", "2", "--json"])
    data = json.loads(out)
    data["unresolved_quantiles"] = ["bets 90", "table_spins 99"]
    parsed = tesselon_odds_report.command._parser("tesselon-odds").parse_args(
        ["session", *SETTINGS, "--chip", "1", "--wait", "2"])
    lines = session.format_text(data, parsed).splitlines()
    (bets,) = [line for line in lines if line.startswith("bets ")]
    (spins,) = [line for line in lines if line.startswith("table spins ")]
    assert bets.split()[-2] == f"~{data['bets_quantiles']['90']}" and not bets.split()[-1].startswith("~")
    assert spins.split()[-1] == f"~{data['table_spins_quantiles']['99']:,}"
    assert any(line.startswith("(~: ") for line in lines)


def test_every_number_flag_reads_other_digits_as_the_same_number():
    plain = run(["session", *SETTINGS, "--chip", "0.5", "--corner-limit", "5", "--wait", "2", "--seconds-per-spin",
                 "30", "--compare", "--max-stake", "10", "--json"])
    other = run(["session", "--bankroll", "١٠٠", "--goal", "2_0", "--stop-loss", "５０", "--chip", "٠.٥",
                 "--corner-limit", "５", "--wait", "٢", "--seconds-per-spin", "3_0", "--compare", "--max-stake", "１0",
                 "--json"])
    assert plain[0] == 0 and other == plain
