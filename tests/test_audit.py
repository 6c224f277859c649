"""`tesselon-odds audit`: its statistics against SciPy and plain counting, planted faults found
where they are, fair logs passing as often as the verdict promises, and the command itself."""

import csv
from array import array
import io
import json
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

import numpy as np
import pytest
from scipy import stats

import tesselon_odds_report
from tesselon_odds_report import audit, runs
from tesselon_odds_report.spin_log import SpinLog, parse_log
from support import children
from support.report import run

BET_SET = {2, 3, 5, 6, 7, 8, 10, 11, 14, 15, 17, 18, 20, 21, 23, 24, 26, 27, 29, 30, 31, 32, 34, 35}
SVG = "{http://www.w3.org/2000/svg}"


def fair_spins(seed, n):
    return np.random.default_rng(seed).integers(0, 37, n).tolist()


def log_of(numbers, path="log.txt"):
    return parse_log(path, "\n".join(map(str, numbers)))


def array_log(spins, path):
    """A log of a million spins as read, without the text in between."""
    return SpinLog(path, array("B", spins.astype(np.uint8).tobytes()), array("q", range(1, len(spins) + 1)))


def audited(*logs):
    return audit.audit_logs(list(logs))


def plain_runs(flags):
    """(start, length) of every run of true values, counted one by one."""
    found, start = [], None
    for i, flag in enumerate(list(flags) + [False]):
        if flag and start is None:
            start = i
        elif not flag and start is not None:
            found.append((start, i - start))
            start = None
    return found


@pytest.mark.parametrize("seed, n", [(1, 37), (2, 500), (3, 4000)])
def test_statistics_against_scipy_and_plain_counting(seed, n):
    spins = fair_spins(seed, n)
    spins[100:104] = [9, 9, 9, 9] if n > 200 else spins[100:104]
    entry = audited(log_of(spins))["logs"][0]
    counts = [spins.count(k) for k in range(37)]
    chi = stats.chisquare(counts)
    assert entry["chi_square"]["statistic"] == pytest.approx(chi.statistic, rel=1e-12)
    assert entry["chi_square"]["p_value"] == pytest.approx(chi.pvalue, rel=1e-12)
    assert entry["chi_square"]["counts"] == counts
    hits = sum(s in BET_SET for s in spins)
    assert entry["bet_set"]["hits"] == hits
    assert entry["bet_set"]["p_value"] == pytest.approx(stats.binomtest(hits, n, 24 / 37).pvalue, rel=1e-12)
    misses = plain_runs(s not in BET_SET for s in spins)
    longest = max(length for _, length in misses)
    assert entry["miss_runs"]["longest"] == longest
    assert entry["miss_runs"]["p_value"] == pytest.approx(runs.longest_run_tail(n, 13 / 37, longest), rel=1e-12)
    for row in entry["miss_runs"]["counts"]:
        assert row["runs"] == sum(1 for _, length in misses if length == row["length"])
        assert row["expected"] == pytest.approx(runs.run_count_moments(n, 13 / 37, row["length"])[0])
    pairs = [[0, 0], [0, 0]]
    for before, after in zip(spins, spins[1:]):
        pairs[before in BET_SET][after in BET_SET] += 1
    serial = stats.chi2_contingency(pairs, correction=False)
    assert entry["serial"]["p_value"] == pytest.approx(serial.pvalue, rel=1e-12)
    repeats = plain_runs(a == b for a, b in zip(spins, spins[1:]))
    start, length = max(repeats, key=lambda run: run[1])
    assert entry["longest_repeat"]["length"] == length + 1
    assert entry["longest_repeat"]["index"] == start and entry["longest_repeat"]["line"] == start + 1
    assert entry["longest_repeat"]["p_value"] == pytest.approx(runs.longest_run_tail(n - 1, 1 / 37, length),
                                                               rel=1e-12)


def test_hand_computed_small_log():
    """Each number twice: a perfect fit. 48 hits in 74 spins is exactly 24/37."""
    spins = list(range(37)) * 2
    entry = audited(log_of(spins))["logs"][0]
    assert entry["chi_square"]["statistic"] == 0 and entry["chi_square"]["p_value"] == pytest.approx(1.0)
    assert entry["bet_set"]["hits"] == 48 and entry["bet_set"]["p_value"] == pytest.approx(1.0)
    # The misses: 0 1 | 4 | 9 | 12 13 | 16 ... 33 (singles) | 36 0 1 | 4 | 9 | 12 13 | 16 ... 33 | 36,
    # so 17 runs of one, three of two (0 1 and twice 12 13) and one of three.
    assert entry["miss_runs"]["longest"] == 3
    assert [row["runs"] for row in entry["miss_runs"]["counts"][:3]] == [17, 3, 1]
    assert entry["longest_repeat"]["length"] == 1 and "number" not in entry["longest_repeat"]


def test_holm_by_hand():
    assert audit.holm({"a": 0.01, "b": 0.04, "c": 0.03, "d": None}) == {
        "a": pytest.approx(0.03), "b": pytest.approx(0.06), "c": pytest.approx(0.06), "d": None}
    assert audit.holm({"a": 0.5, "b": 0.9}) == {"a": 1.0, "b": 1.0}


@pytest.mark.parametrize("n, level", [(37, 0.002), (200, 0.05), (1000, 0.002)])
def test_binomial_power_by_every_count(n, level):
    """The power of the bet-set test, from SciPy's test of every possible count."""
    rejected = [k for k in range(n + 1) if stats.binomtest(k, n, 24 / 37).pvalue <= level]
    exact = sum(stats.binom.pmf(k, n, 25 / 37) for k in rejected)
    assert audit._binomial_power(stats, n, level, 25 / 37) == pytest.approx(exact, rel=1e-9, abs=1e-15)


def test_the_power_line_grows_with_the_log():
    short, long = (audit.power(stats, n, 5) for n in (10_000, 1_000_000))
    assert not short["number_at_1_35"]["detected"] and long["number_at_1_35"]["detected"]
    needed = short["number_at_1_35"]["spins_needed"]
    assert needed == long["number_at_1_35"]["spins_needed"]
    assert audit._chi_square_power(stats, needed, 0.002)[0] >= 0.8 > audit._chi_square_power(stats, needed * 0.99,
                                                                                               0.002)[0]
    assert short["bet_set_at_25_37"]["spins_needed"] < 10_000


def test_a_planted_stuck_reading_is_found_where_it_is(tmp_path):
    spins = fair_spins(11, 100_000)
    at = 40_000
    spins[at:at + 8] = [5] * 8
    spins[at - 1], spins[at + 8] = 6, 6
    path = tmp_path / "table.csv"
    path.write_text("# exported\ntime,result\n" + "".join(f"t{i},{n}\n" for i, n in enumerate(spins)))
    code, out, err = run(["audit", str(path), "--json"])
    assert (code, err) == (0, "")
    entry = json.loads(out)["logs"][0]
    assert entry["verdict"] == "suspect" and entry["suspect"] == ["repeats"]
    assert [{k: r[k] for k in ("number", "length", "index", "line")} for r in entry["repeats"]] == [
        {"number": 5, "length": 8, "index": at, "line": at + 3}]
    code, out, _ = run(["audit", str(path)])
    assert "8 x 5 from index 40,000 (line 40,003)" in out and "verdict: suspect" in out


@pytest.mark.parametrize("bias", ["number", "bet set"])
def test_a_planted_bias_is_found(bias):
    rng = np.random.default_rng(5)
    if bias == "number":
        chances = np.full(37, (1 - 1 / 35) / 36)
        chances[17] = 1 / 35
        spins = rng.choice(37, size=1_000_000, p=chances)
    else:
        inside, outside = sorted(BET_SET), sorted(set(range(37)) - BET_SET)
        hit = rng.random(100_000) < 25 / 37
        spins = np.where(hit, rng.choice(inside, 100_000), rng.choice(outside, 100_000))
    entry = audited(log_of(spins.tolist()))["logs"][0]
    assert entry["verdict"] == "suspect"
    if bias == "number":
        assert "chi_square" in entry["suspect"] and entry["chi_square"]["furthest"][0]["number"] == 17
        assert entry["power"]["number_at_1_35"]["detected"]
    else:
        assert "bet_set" in entry["suspect"] and entry["bet_set"]["share"] > 24 / 37
        assert entry["power"]["bet_set_at_25_37"]["detected"]


@pytest.mark.slow
def test_fair_logs_pass_as_often_as_the_verdict_promises():
    """30 seeded fair logs of 10**6 spins. The verdict calls a fair wheel suspect at most 1% of the
    time, so 3 or more suspects would happen with chance 0.33%; each raw p-value falls below 5% in
    7 or more of 30 logs with chance 0.16%. A verdict or a test that flags far too often fails."""
    logs = [array_log(np.random.default_rng(1000 + seed).integers(0, 37, 1_000_000), f"fair{seed}.txt")
            for seed in range(30)]
    result = audited(*logs)
    entries = result["logs"]
    assert sum(entry["verdict"] == "suspect" for entry in entries) <= 2
    for name in audit.TESTS:
        assert sum(entry["holm"][name] is not None and audit_p(entry, name) < 0.05 for entry in entries) <= 6, name
    assert result["all"]["spins"] == 30_000_000 and result["all"]["verdict"] == "fair"


def audit_p(entry, name):
    return {"chi_square": entry["chi_square"]["p_value"], "bet_set": entry["bet_set"]["p_value"],
            "miss_runs": entry["miss_runs"]["p_value"], "serial": entry["serial"]["p_value"],
            "repeats": entry["longest_repeat"]["p_value"]}[name]


def test_all_logs_together_keep_runs_within_their_log():
    """A run does not continue across the end of one log into the next: the longest miss run of
    two logs together is the longer of theirs, and its chance is that of one in either log."""
    first, second = [0] * 5 + fair_spins(1, 400) + [1] * 3, [4] * 4 + fair_spins(2, 300)
    result = audited(log_of(first, "a.txt"), log_of(second, "b.txt"))
    a, b = (entry["miss_runs"]["longest"] for entry in result["logs"])
    assert result["all"]["miss_runs"]["longest"] == max(a, b)
    length = max(a, b)
    both = 1 - (1 - runs.longest_run_tail(408, 13 / 37, length)) * (1 - runs.longest_run_tail(304, 13 / 37, length))
    assert result["all"]["miss_runs"]["p_value"] == pytest.approx(both, rel=1e-12)
    assert result["all"]["chi_square"]["counts"] == [x + y for x, y in zip(*(e["chi_square"]["counts"]
                                                                                for e in result["logs"]))]
    assert result["all"]["longest_repeat"]["file"] == "a.txt" and result["all"]["longest_repeat"]["length"] == 5


# ---------------------------------------------------------------- the command

@pytest.fixture
def two_logs(tmp_path):
    paths = []
    for seed in (1, 2):
        path = tmp_path / f"log{seed}.txt"
        path.write_text(", ".join(map(str, fair_spins(seed, 5000))) + ",\n")
        paths.append(str(path))
    return paths


def test_json_has_the_keys_the_command_promises(two_logs):
    code, out, err = run(["audit", *two_logs, "--json"])
    assert (code, err) == (0, "")
    data = json.loads(out)
    assert set(data) == {"logs", "all"} and [entry["file"] for entry in data["logs"]] == two_logs
    assert "file" not in data["all"]
    for entry in [*data["logs"], data["all"]]:
        assert entry["spins"] in (5000, 10_000)
        assert set(entry["chi_square"]) >= {"statistic", "p_value"}
        assert set(entry["bet_set"]) >= {"hits", "p_value"}
        assert set(entry["miss_runs"]) >= {"longest", "p_value"}
        assert set(entry["serial"]) >= {"p_value"}
        assert isinstance(entry["repeats"], list) and entry["verdict"] in ("fair", "suspect")
    assert "-0.0" not in out


def test_csv_has_a_row_per_log_and_one_for_all(two_logs):
    code, out, _ = run(["audit", *two_logs, "--csv"])
    rows = list(csv.DictReader(io.StringIO(out)))
    assert code == 0 and [row["scope"] for row in rows] == ["log", "log", "all"]
    assert [row["file"] for row in rows] == [*two_logs, ""] and rows[2]["spins"] == "10000"


def test_text_shows_each_log_and_all_together(two_logs):
    code, out, err = run(["audit", *two_logs])
    assert code == 0 and err == ""
    assert out.count("verdict:") == 3 and "all 2 logs together: 10,000 spins" in out
    assert "-0.00" not in out and "power: with 5,000 spins" in out


@pytest.mark.parametrize("args, message", [
    (["--json", "--csv"], "argument --csv: not allowed with argument --json"),
    ([], "the following arguments are required: LOG"),
])
def test_usage_errors_name_the_flag(two_logs, args, message):
    code, out, err = run(["audit", *(two_logs if args else []), *args])
    assert (code, out) == (2, "") and err.splitlines()[-1] == f"tesselon-odds audit: error: {message}"


def test_a_bad_log_names_the_file_and_line(tmp_path):
    path = tmp_path / "bad.txt"
    path.write_text("1\n2\n\n40\n")
    code, out, err = run(["audit", str(path)])
    assert (code, out) == (2, "")
    assert err.splitlines()[-1] == (f"tesselon-odds audit: error: {path}, line 4: '40' is not a roulette number "
                                    "(0 to 36)")
    assert "Traceback" not in err


def test_help_has_an_example():
    code, out, _ = run(["audit", "--help"])
    assert code == 0 and "example:\n  tesselon-odds audit" in out


def test_without_scipy_the_audit_says_what_to_install(two_logs, monkeypatch):
    monkeypatch.setitem(sys.modules, "scipy", None)
    code, out, err = run(["audit", *two_logs])
    assert code == 1 and out == ""
    assert err == 'tesselon-odds audit: error: the audit needs SciPy: pip install "tesselon[report]" (or pip ' \
                  'install scipy)\n'


def test_the_installed_command_audits(two_logs):
    command = Path(sys.executable).with_name("tesselon-odds")
    done = children.run([str(command), "audit", two_logs[0], "--csv"], returncode=None)
    assert (done.returncode, done.stderr) == (0, "") and done.stdout == run(["audit", two_logs[0], "--csv"])[1]


def converter():
    if shutil.which("rsvg-convert"):
        return lambda svg, png: subprocess.run(["rsvg-convert", "-o", str(png), str(svg)], check=True)
    return None


def test_chart_is_written_whole_and_renders(tmp_path, two_logs):
    chart = tmp_path / "audit.svg"
    chart.write_text("an older chart")
    code, _, err = run(["audit", *two_logs, "--chart", str(chart)])
    assert code == 0 and err == f"chart written to {chart}\n"
    root = ET.parse(chart).getroot()
    texts = [element.text for element in root.iter(f"{SVG}text")]
    assert "Spin log audit: 2 logs together, 10,000 spins" in texts
    assert "How often each number came up" in texts and any(t.startswith("Runs of misses") for t in texts)
    assert [str(n) for n in range(37)] == [t for t in texts if t.isdigit() and int(t) < 37][:37]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["audit.svg", "log1.txt", "log2.txt"]
    convert = converter()
    if convert is not None:
        convert(chart, tmp_path / "audit.png")
        assert (tmp_path / "audit.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_a_chart_that_cannot_be_written_is_one_line(tmp_path, two_logs):
    chart = tmp_path / "missing" / "audit.svg"
    code, out, err = run(["audit", two_logs[0], "--chart", str(chart)])
    assert code == 1 and "verdict" in out
    assert err == f"tesselon-odds audit: error: cannot write the chart to {chart}: No such file or directory\n"


def test_other_words_still_reach_the_chip_report(capsys):
    code = tesselon_odds_report.main(["--bankroll", "100", "--goal", "20", "--stop-loss", "50", "--chips", "1"])
    assert code == 0 and "best chip: 1" in capsys.readouterr().out
