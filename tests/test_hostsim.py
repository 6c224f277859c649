"""The stand-in host: the simulated table behaves as a real one would for the strategy."""

import inspect
import json
import os
import random
import time
import xml.etree.ElementTree as ET

import pytest

import Live_Graph
import Wheelmate
from support import HOSTSIM, children

C, T, CUR, V = "Demo_casino", "Table 1", "EUR", "1.0"
SVG = "{http://www.w3.org/2000/svg}"
BET_SET = {2, 3, 5, 6, 7, 8, 10, 11, 14, 15, 17, 18, 20, 21, 23, 24, 26, 27, 29, 30, 31, 32, 34, 35}


@pytest.fixture
def table():
    """Set up a table with the given settings; the defaults are restored afterwards."""
    yield Wheelmate.configure
    Wheelmate.configure()


@pytest.fixture
def reports(table, tmp_path):
    """A fresh seeded table; yields the list of its on_spin reports."""
    played = []
    table(seed=7, data_dir=str(tmp_path), on_spin=lambda *report: played.append(report))
    return played


def select(chip):
    Wheelmate.click_at_base_unit(C, T, CUR, chip, 100, 100, V)


def play_spin():
    """Let betting close and the next window open, as the strategy does after its stake."""
    Wheelmate.bet_time_closed(C, T)
    Wheelmate.can_I_bet(C, T)


class TestHostInterface:
    @pytest.mark.parametrize("name, params", [
        ("save_last_results", "casino table"),
        ("is_there_a_difference", "casino table"),
        ("can_I_bet", "casino table"),
        ("bet_time_closed", "casino table"),
        ("result_check", "casino table i"),
        ("get_base_units", "casino table currency"),
        ("click_at_base_unit", "casino table currency base_unit balance initial_balance version"),
        ("click_on_black", "casino table"),
        ("click_on_square", "casino table corner_id"),
        ("click_at_undo", "casino table balance initial_balance"),
        ("click_at_repeat", "casino table initial_balance version"),
        ("click_at_double", "casino table initial_balance version"),
        ("find_best_combination", "casino table currency amount version"),
        ("max_bets", "casino table"),
        ("is_light", "casino table"),
        ("mute", "casino table"),
        ("speak_message", ""),
        ("format_time", "seconds"),
        ("save_balance", "values"),
        ("save_data", "record"),
    ])
    def test_operation_takes_its_positional_arguments(self, name, params):
        parameters = inspect.signature(getattr(Wheelmate, name)).parameters.values()
        assert [p.name for p in parameters] == params.split()
        assert all(p.kind is p.POSITIONAL_OR_KEYWORD and p.default is p.empty for p in parameters)

    def test_send_email_takes_eleven_values_and_the_sender_by_keyword(self, reports, tmp_path):
        values = (C, T, "me@example.org", "Won", CUR, 0.5, 100, 120.5, 20, "0:10:00", "Tesselon")
        Wheelmate.send_email(*values, from_addr="support@example.org")
        with pytest.raises(TypeError):
            Wheelmate.send_email(*values, "support@example.org")
        [message] = [json.loads(line) for line in (tmp_path / "outbox.jsonl").read_text().splitlines()]
        assert message["from_addr"] == "support@example.org"
        assert [message[k] for k in ("casino", "table", "to_addr", "result", "currency", "base_unit",
                                     "initial_balance", "balance", "goal", "total_time", "strategy")] == list(values)

    def test_records_are_appended_as_json_lines(self, reports, tmp_path):
        Wheelmate.save_balance([0, 1, 2])
        Wheelmate.save_balance([100, 94.0, 97.0])
        Wheelmate.save_data(["05/03/2025", C, "Tesselon", 1, 100, 20, 97.0, "Lost", "0:00:30"])
        lines = (tmp_path / "balances.jsonl").read_text().splitlines()
        assert [json.loads(line) for line in lines] == [[0, 1, 2], [100, 94.0, 97.0]]
        assert json.loads((tmp_path / "sessions.jsonl").read_text())[7] == "Lost"

    @pytest.mark.parametrize("seconds, text", [(0, "0:00:00"), (59, "0:00:59"), (65, "0:01:05"), (3725, "1:02:05")])
    def test_format_time(self, seconds, text):
        assert Wheelmate.format_time(seconds) == text

    def test_is_light_answers_true_for_the_configured_calls(self, table):
        table(light_calls=2)
        assert [Wheelmate.is_light(C, T) for _ in range(4)] == [True, True, False, False]

    def test_max_bets_item_3_is_the_corner_limit(self, table):
        table(corner_limit=250)
        assert Wheelmate.max_bets(C, T)[3] == 250

    def test_works_without_configure_and_leaves_the_shared_generator_alone(self):
        # A fresh interpreter, so the table is the one set up on import.
        script = (
            "import random, Wheelmate as W\n"
            "random.seed(5); state = random.getstate()\n"
            "W.can_I_bet('c', 't')\n"
            "for _ in range(5): W.bet_time_closed('c', 't'); W.can_I_bet('c', 't')\n"
            "assert random.getstate() == state\n"
            "print(len(W.history()), W.result_check('c', 't', 1) in range(37), W.table_balance())\n"
        )
        out = children.python("-c", script, cwd=HOSTSIM)
        assert out.stdout.split() == [str(Wheelmate.SHOWN_RESULTS + 5), "True", "100.0"]


class TestSettlement:
    @pytest.mark.parametrize("number, balance", [
        (5, 100 - 1.5 + 9),       # corner 2 hit, 5 is red
        (2, 100 - 1.5 + 9 + 1),   # corner 2 hit and black
        (4, 100 - 1.5 + 1),       # black only
        (0, 100 - 1.5),           # zero: everything lost
        (25, 100 - 1.5),          # red outside the corner
    ])
    def test_corner_pays_8_to_1_and_black_1_to_1(self, reports, number, balance):
        Wheelmate.script_spins([number])
        select(1)
        Wheelmate.click_on_square(C, T, 2)
        select(0.5)
        Wheelmate.click_on_black(C, T)
        assert Wheelmate.table_balance() == 98.5
        play_spin()
        assert Wheelmate.table_balance() == balance
        assert Wheelmate.result_check(C, T, 1) == number
        assert reports == [(1, number, 1.5, balance)]
        assert Wheelmate.bets_on_table() == []

    @pytest.mark.parametrize("corner", Wheelmate.CORNERS)
    def test_each_corner_covers_its_four_numbers(self, reports, corner):
        covered = {n for n in range(37) if Wheelmate._returned(corner, 100, n)}
        assert covered == {corner, corner + 1, corner + 3, corner + 4}

    def test_the_six_corners_are_the_bet_set(self):
        assert {n for c in Wheelmate.CORNERS for n in Wheelmate.corner_numbers(c)} == BET_SET

    def test_history_reads_latest_first_and_shows_new_spins(self, reports):
        assert len(Wheelmate.history()) == Wheelmate.SHOWN_RESULTS
        Wheelmate.save_last_results(C, T)
        assert not Wheelmate.is_there_a_difference(C, T)
        Wheelmate.script_spins([17, 0])
        play_spin()
        play_spin()
        assert Wheelmate.is_there_a_difference(C, T)
        assert [Wheelmate.result_check(C, T, i) for i in (1, 2)] == [0, 17]
        assert Wheelmate.history()[-2:] == [17, 0]
        with pytest.raises(IndexError):
            Wheelmate.result_check(C, T, 0)

    def test_a_failing_spin_report_does_not_replay_the_spin(self, table):
        def report(*_):
            raise KeyboardInterrupt
        table(on_spin=report)
        with pytest.raises(KeyboardInterrupt):
            play_spin()
        assert len(Wheelmate.history()) == Wheelmate.SHOWN_RESULTS + 1

    def test_same_seed_same_spins(self, table):
        def numbers():
            table(seed=11)
            Wheelmate.can_I_bet(C, T)
            for _ in range(10):
                play_spin()
            return Wheelmate.history()
        assert numbers() == numbers()


class TestButtons:
    def test_undo_takes_back_the_last_chip(self, reports):
        select(5)
        Wheelmate.click_on_square(C, T, 7)
        select(0.1)
        Wheelmate.click_on_black(C, T)
        Wheelmate.click_at_undo(C, T, 100, 100)
        assert Wheelmate.bets_on_table() == [(7, 5.0)]
        assert Wheelmate.table_balance() == 95
        Wheelmate.click_at_undo(C, T, 100, 100)
        Wheelmate.click_at_undo(C, T, 100, 100)  # nothing left: the button does nothing
        assert Wheelmate.table_balance() == 100

    def test_repeat_places_the_previous_spins_bets_and_double_doubles(self, reports):
        Wheelmate.script_spins([0, 0])
        select(0.5)
        for corner in (2, 7):
            Wheelmate.click_on_square(C, T, corner)
        play_spin()
        Wheelmate.click_at_repeat(C, T, 100, V)
        assert Wheelmate.bets_on_table() == [(2, 0.5), (7, 0.5)]
        Wheelmate.click_at_double(C, T, 100, V)
        assert sorted(Wheelmate.bets_on_table()) == [(2, 0.5), (2, 0.5), (7, 0.5), (7, 0.5)]
        assert Wheelmate.table_balance() == 100 - 1 - 2
        play_spin()
        assert reports[-1][2:] == (2.0, 97.0)

    @pytest.mark.parametrize("click", [
        lambda: Wheelmate.click_on_square(C, T, 14),
        lambda: Wheelmate.click_on_black(C, T),
        lambda: Wheelmate.click_at_repeat(C, T, 100, V),
        lambda: Wheelmate.click_at_double(C, T, 100, V),
        lambda: Wheelmate.click_at_undo(C, T, 100, 100),
    ])
    def test_the_table_refuses_bets_while_betting_is_closed(self, reports, click):
        Wheelmate.bet_time_closed(C, T)
        with pytest.raises(RuntimeError, match="closed"):
            click()
        assert Wheelmate.table_balance() == 100

    @pytest.mark.parametrize("click, error", [
        (lambda: select(0.2), ValueError),
        (lambda: Wheelmate.click_on_square(C, T, 3), ValueError),
        (lambda: [Wheelmate.click_on_square(C, T, 2) for _ in range(3)], RuntimeError),  # corner limit 50
        (lambda: [Wheelmate.click_on_black(C, T) for _ in range(5)], RuntimeError),      # balance 100
    ])
    def test_the_table_refuses_what_it_cannot_take(self, table, click, error):
        table(corner_limit=50, chips=[1, 25])
        select(25)
        with pytest.raises(error):
            click()
        assert Wheelmate.table_balance() + sum(a for _, a in Wheelmate.bets_on_table()) == 100


class TestFindBestCombination:
    @pytest.mark.parametrize("amount", [0.05, 0.1, 0.35, 1, 1.5, 2.6, 3, 7.6, 31.2, 99.95, 500])
    def test_composes_the_exact_amount_largest_chip_first(self, reports, amount):
        combination = Wheelmate.find_best_combination(C, T, CUR, amount, V)
        chips = Wheelmate.get_base_units(C, T, CUR)
        assert set(combination) <= set(chips)
        assert all(type(count) is int and count > 0 for count in combination.values())
        assert round(sum(chip * count for chip, count in combination.items()), 2) == amount
        assert list(combination) == sorted(combination, reverse=True)

    @pytest.mark.parametrize("chips, amount, combination", [
        ([0.3, 0.4], 0.6, {0.3: 2}),          # the largest chip first would leave 0.2 unpaid
        ([0.5, 2], 1.3, {0.5: 2}),            # 1.3 cannot be made: the largest amount below it
        ([1, 5], 0.5, {}),
        ([0.1, 0.5, 1, 2.5, 5, 25], 0.35, {0.1: 3}),
        ([1, 2.5], 3, {1: 3}),
    ])
    def test_best_amount_when_the_chips_do_not_fit(self, table, chips, amount, combination):
        table(chips=chips)
        assert Wheelmate.find_best_combination(C, T, CUR, amount, V) == combination

    def test_large_amounts_are_mostly_the_largest_chip(self, reports):
        assert Wheelmate.find_best_combination(C, T, CUR, 1_000_000.05, V) == {25: 40000, 0.05: 1}


class TestTiming:
    def test_accelerated_clock_sleeps_in_virtual_time(self, reports):
        start = Wheelmate.clock.time()
        Wheelmate.clock.sleep(3600)
        assert Wheelmate.clock.time() - start == 3600
        with pytest.raises(ValueError):
            Wheelmate.clock.sleep(-1)

    def test_one_strategy_pass_is_one_spin_and_its_bet_is_settled_in_it(self, reports):
        clock, state = Wheelmate.clock, random.getstate()
        for played in range(1, 9):
            assert Wheelmate.can_I_bet(C, T)
            for corner in Wheelmate.CORNERS:
                for chip, count in Wheelmate.find_best_combination(C, T, CUR, 1.5, V).items():
                    select(chip)
                    for _ in range(count):
                        Wheelmate.click_on_square(C, T, corner)
                        clock.sleep(0.01)
            clock.sleep(1)
            assert Wheelmate.bet_time_closed(C, T)
            assert Wheelmate.can_I_bet(C, T)
            number = Wheelmate.result_check(C, T, 1)
            assert len(reports) == played
            assert reports[-1][1:3] == (number, 9.0)
        assert random.getstate() == state  # the table draws from its own generator

    def test_one_scanner_pass_is_one_spin_and_leaves_nothing_on_the_table(self, reports):
        Wheelmate.save_last_results(C, T)
        for played in range(5):
            Wheelmate.can_I_bet(C, T)
            assert Wheelmate.is_there_a_difference(C, T) == (played > 0)
            Wheelmate.save_last_results(C, T)
            Wheelmate.result_check(C, T, 1)
            select(min(Wheelmate.get_base_units(C, T, CUR)))
            Wheelmate.click_on_black(C, T)
            Wheelmate.clock.sleep(0.1)
            Wheelmate.click_at_undo(C, T, 100, 100)
            Wheelmate.bet_time_closed(C, T)
            assert len(reports) == played + 1
        assert all(report[2] == 0 and report[3] == 100 for report in reports)

    def test_a_window_about_to_close_is_not_offered(self, reports):
        Wheelmate.clock.sleep(15 - Wheelmate.LAST_CALL_SECONDS / 2)
        Wheelmate.can_I_bet(C, T)
        assert len(reports) == 1
        Wheelmate.click_on_black(C, T)  # a whole window is ahead

    def test_real_time_clock_follows_the_wall_clock(self, table):
        table(real_time=True)
        before = time.time()
        now = Wheelmate.clock.time()
        assert before <= now <= time.time()


class TestLiveGraph:
    def test_keeps_a_copy_of_every_update(self):
        graph = Live_Graph.LiveGraph("Live Stats", "Tesselon", "assets/Wheelmate_logo.ico", 100)
        spins, balances = [0], [100]
        graph.update_graph("Tesselon", spins, balances, 6)
        spins.append(1)
        balances.append(94)
        graph.update_graph("Tesselon", spins, balances, 12)
        assert graph.keep_alive() is None
        assert [s[1:] for s in graph.snapshots] == [([0], [100], 6), ([0, 1], [100, 94], 12)]

    def test_run_writes_a_well_formed_chart(self, tmp_path, monkeypatch, capsys):
        monkeypatch.setattr(Live_Graph, "OUTPUT_DIR", str(tmp_path))
        graph = Live_Graph.LiveGraph("Live Stats", "Tesselon", "assets/Wheelmate_logo.ico", 100)
        graph.update_graph("Tesselon", [0, 1, 2, 3], [100, 94, 82, 94.5], 0)
        assert graph.run() is None
        assert capsys.readouterr().out.strip().endswith(graph.path)
        assert os.path.dirname(graph.path) == str(tmp_path)
        root = ET.parse(graph.path).getroot()
        assert root.tag == SVG + "svg"
        assert root.find(SVG + "title").text == "Live Stats: Tesselon"
        texts = [t.text for t in root.iter(SVG + "text")]
        assert {"Live Stats: Tesselon", "Spin", "Balance"} <= set(texts)
        assert {"0", "1", "2", "3", "80", "100"} <= set(texts)  # tick labels
        [line] = root.findall(f"{SVG}polyline[@class='balance']")
        xs, ys = zip(*(map(float, point.split(",")) for point in line.get("points").split()))
        assert xs == tuple(sorted(set(xs)))
        assert sorted(range(4), key=lambda i: ys[i]) == [0, 3, 1, 2]  # higher balance, higher on the page
        [dashed] = root.findall(f"{SVG}line[@class='initial-balance']")
        assert dashed.get("stroke-dasharray") and float(dashed.get("y1")) == ys[0]

    def test_each_run_gets_its_own_file(self, tmp_path, monkeypatch):
        monkeypatch.setattr(Live_Graph, "OUTPUT_DIR", str(tmp_path))
        graph = Live_Graph.LiveGraph("Live Stats", "Tesselon", "assets/Wheelmate_logo.ico", 100)
        graph.run()  # no update yet: the start point alone
        first = graph.path
        graph.run()
        assert first != graph.path and len(list(tmp_path.iterdir())) == 2
