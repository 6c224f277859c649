"""`--compare` on `chips`: the even-money lines for the same bankroll, goal and stop-loss, bold
play once (its stakes do not depend on the chip) and flat betting per chip, as even_money gives
them."""

import csv
import io
import json

import pytest

import Tesselon_odds
from support.report import SETTINGS, run
from tesselon_odds_report import limits

ARGS = [*SETTINGS, "--chips", "0.5,1,25", "--compare"]


@pytest.mark.parametrize("extra, max_stake", [([], None), (["--max-stake", "5"], 5)])
def test_chips_compare_holds_even_moneys_figures(extra, max_stake):
    data = json.loads(run([*ARGS, *extra, "--json"])[1])
    for item in data:
        if not item["searched"]:
            assert item["even_money"] is None
            continue
        chip = item["chip"]
        stake = limits.unlimited(chip, 20, 50) if max_stake is None else max_stake
        assert item["even_money"] == Tesselon_odds.even_money(chip, 100, 20, 50, stake)
    code, out, _ = run([*ARGS, *extra])
    lines = out.splitlines()
    assert code == 0
    rows = [line for line in lines if line.startswith(("bold play ", "flat betting, "))]
    bold = data[1]["even_money"]["bold_play"]  # the best chip's
    assert rows[0].split()[-3:] == [f"{100 * bold['success']:.4f}%", f"{bold['expected_loss']:.2f}",
                                    f"{bold['expected_spins']:.2f}"]
    assert [row.split("(chip ")[1].split(")")[0] for row in rows[1:]] == ["0.5", "1"]
    for row, item in zip(rows[1:], data):
        flat = item["even_money"]["flat"]
        assert row.startswith(f"flat betting, {6 * item['chip']:g} a spin")
        assert row.split()[-3:] == [f"{100 * flat['success']:.4f}%", f"{flat['expected_loss']:.2f}",
                                    f"{flat['expected_spins']:.2f}"]
    limit = "no limit on the stake" if max_stake is None else f"stakes of at most {max_stake}"
    assert any(limit in line for line in lines)
    table = list(csv.DictReader(io.StringIO(run([*ARGS, *extra, "--csv"])[1])))
    assert float(table[0]["flat_success"]) == data[0]["even_money"]["flat"]["success"]
    assert float(table[1]["bold_play_expected_spins"]) == data[1]["even_money"]["bold_play"]["expected_spins"]
    assert table[2]["bold_play_success"] == table[2]["flat_expected_loss"] == ""


def test_bold_play_is_the_same_for_every_chip():
    """Which is why the chips report lists it once."""
    figures = [Tesselon_odds.even_money(chip, 100, 20, 50, 50)["bold_play"] for chip in (0.01, 0.5, 1, 5)]
    assert figures[1:] == figures[:-1]


def test_without_compare_nothing_changes():
    plain = run([*SETTINGS, "--chips", "0.5,1,25", "--json"])
    assert all("even_money" not in item for item in json.loads(plain[1]))
    assert "even-money" not in run([*SETTINGS, "--chips", "0.5,1,25"])[1]


@pytest.mark.parametrize("extra, message", [
    (["--max-stake", "5"], "argument --max-stake: is a limit of --compare, which is not given"),
    (["--compare", "--max-stake", "0.001"], "argument --max-stake: must be at least a cent (0.01), not 0.001"),
    (["--compare", "--max-stake", "x"], "argument --max-stake: not a number: 'x'"),
])
def test_max_stake_errors_name_the_flag(extra, message):
    code, out, err = run([*SETTINGS, "--chips", "1", *extra])
    assert (code, out) == (2, "") and err.splitlines()[-1] == f"tesselon-odds: error: {message}"
