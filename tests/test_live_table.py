"""Whole live sessions on the simulated table: the strategy's own account is the table's."""
import json
import random

import pytest

import Live_Graph
import Tesselon
import Wheelmate


@pytest.fixture
def table(tmp_path, monkeypatch):
    monkeypatch.setattr(Tesselon, "time", Wheelmate.clock)
    monkeypatch.setattr(Live_Graph, "OUTPUT_DIR", str(tmp_path))
    monkeypatch.setenv("APPDATA", str(tmp_path / "appdata"))
    # Read when the session's wait count is 0: the host's settings say "no wait".
    settings = tmp_path / "appdata" / "Parlaywise_Roulette" / "form_data.txt"
    settings.parent.mkdir(parents=True)
    settings.write_text(json.dumps({"wait": " "}))
    return tmp_path


@pytest.mark.parametrize("seed", range(12))
@pytest.mark.parametrize("casino, base_unit, initial_balance, goal, max_loss, wait", [
    ("Demo", 1, 100, 20, 50, 2),
    ("Demo", 0.35, 100, 20, 50, 0),
    ("Stake_us", 0.5, 250.5, 30, 120, 1),
])
def test_the_session_account_matches_the_table(table, seed, casino, base_unit, initial_balance, goal, max_loss,
                                               wait, capsys):
    Wheelmate.configure(seed=seed, balance=initial_balance, data_dir=str(table / "data"), light_calls=seed % 2,
                        corner_limit=10_000)
    random.seed(seed)
    state = random.getstate()
    Tesselon.Tesselon_Strategy(casino, "table 1", "EUR", base_unit, initial_balance, goal, max_loss, wait,
                               "player@example.com", "1.0", seed % 3 == 0)
    record = json.loads((table / "data" / "sessions.jsonl").read_text().splitlines()[-1])
    assert record[6] == pytest.approx(Wheelmate.table_balance(), abs=1e-9)
    assert record[7] == ("Won" if record[6] >= initial_balance + goal else "Lost")
    assert Wheelmate.bets_on_table() == []
    assert random.getstate() == state  # a live session never touches the shared generator
    charts = list(table.glob("*.svg"))
    assert len(charts) == (1 if seed % 3 == 0 else 0)
    if charts:
        assert "Balance chart saved to" in capsys.readouterr().out
