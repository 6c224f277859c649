"""Live sessions on scripted tables: set-up, passes, bet placement and the session report, call for call."""

import datetime as dt

import pytest
from hypothesis import given, settings, strategies as st

from support.differential import FAST, FROM_ADDR, IS_NATIVE, differential, put, traceback_names
from support.fakes import Always, Answers, Host, Raise

PARAMS = ("casino", "table", "currency", "base_unit", "initial_balance", "goal", "max_loss", "number",
          "to_addr", "version", "liveStats")
CORNERS = [2, 7, 14, 20, 26, 31]
WIN, LOSS = 2, 1   # a number of the bet set, and one outside it


def session_args(**overrides):
    values = dict(casino="Evo", table="table-7", currency="EUR", base_unit=1, initial_balance=100, goal=20,
                  max_loss=50, number=3, to_addr="player@example.com", version="v1", liveStats=False)
    values.update(overrides)
    return tuple(values[name] for name in PARAMS)


def table(upcoming=(), history=(9, 22, 13), *, scanner="fake", max_bets=None, composition=None,
          can_I_bet=None, closed=None, is_light=None, configure=None):
    """A host factory: a table that plays `upcoming`, with optional scripted answers.

    scanner="fake" rebinds `scan_n_numbers` to a logging stand-in that returns at
    once; "real" leaves the module's own scanner in place.  `composition` is the
    chip composition answered by find_best_combination (Always(None) for None).
    """
    def make():
        h = Host(history=history, upcoming=upcoming)
        wm = h.wheelmate
        if scanner == "fake":
            h.bind("scan_n_numbers", h.recorder("scan_n_numbers"))
        if max_bets is not None:
            wm.script("max_bets", max_bets)
        if composition is not None:
            wm.script("find_best_combination", composition)
        if can_I_bet is not None:
            wm.answers("can_I_bet", can_I_bet, default=True)
        if closed is not None:
            wm.closing_answers(closed)
        if is_light is not None:
            wm.answers("is_light", is_light, default=False)
        if configure is not None:
            configure(h)
        return h
    return make


def play(impl, ref, host, **overrides):
    return differential(impl, ref, host, "Tesselon_Strategy", *session_args(**overrides))


def chart_lists(outcome):
    """The x and y lists handed to save_balance (the final lists themselves)."""
    (xs,), _ = outcome.log.raw_calls("Wheelmate.save_balance")[0]
    (ys,), _ = outcome.log.raw_calls("Wheelmate.save_balance")[1]
    return xs, ys


def saved_record(outcome):
    (record,), _ = outcome.log.raw_calls("Wheelmate.save_data")[0]
    return record


def scans(outcome):
    """(balance, just_start) of every wait, normalised (so 1 and True differ)."""
    return [(call.args[3], call.args[7]) for call in outcome.log.calls("scan_n_numbers")]


def bets(outcome):
    kinds = {"Wheelmate.find_best_combination": "composed", "Wheelmate.click_at_repeat": "repeat",
             "Wheelmate.click_at_double": "double"}
    return [kinds[n] for n in outcome.log.names() if n in kinds]


def names_without(outcome, *prefixes):
    return [n for n in outcome.log.names() if not n.startswith(prefixes)]


class TestWorkedSessions:
    def test_loss_loss_win_repeat_then_new_high(self, impl, ref):
        spins = [LOSS, 4, WIN, 29, 2, 3, 5, 6, 7]
        actual, expected = play(impl, ref, table(spins))
        assert expected.error is None and expected.result is None
        xs, ys = chart_lists(expected)
        assert ys == [100, 94, 82, 94, 106, 109, 112, 115, 118, 121]
        assert xs == list(range(10))
        assert saved_record(expected)[7] == "Won"
        # The repeat-only bet of 24 (94 -> 70 -> 106), then a wait before every bet after a new high.
        assert bets(expected) == ["composed", "repeat", "double", "repeat", "double", "repeat"] + ["composed"] * 5
        # A win credit is a float (9 x the per-corner share), so the balances after it are floats.
        assert scans(expected) == [(("int", 100), ("int", 1))] + [
            (("float", repr(b)), ("int", 0)) for b in (106.0, 109.0, 112.0, 115.0, 118.0)]

    def test_three_losses_lose(self, impl, ref):
        actual, expected = play(impl, ref, table([LOSS, 4, 9]))
        xs, ys = chart_lists(expected)
        assert (xs, ys) == ([0, 1, 2, 3], [100, 94, 82, 58])
        assert saved_record(expected)[7] == "Lost"

    def test_win_back_to_the_high_resets_and_rearms_the_wait(self, impl, ref):
        actual, expected = play(impl, ref, table([LOSS, WIN, WIN]), goal=3)
        assert chart_lists(expected)[1] == [100, 94, 100, 103]
        assert bets(expected) == ["composed", "repeat", "double", "composed"]
        assert [s[1] for s in scans(expected)] == [("int", 1), ("int", 0)]

    def test_stakes_in_cents(self, impl, ref):
        actual, expected = play(impl, ref, table([WIN, 0, 0, WIN, WIN, 13, 13, 13, 13]),
                                base_unit=0.35, initial_balance=100.004, goal=2, max_loss=10.5)
        assert chart_lists(expected)[1][:2] == [100.0, 101.05]

    def test_real_scanner_between_bets(self, impl, ref):
        actual, expected = play(impl, ref, table([9, 22, 13, WIN, LOSS, 4, 9, 0, WIN, WIN, WIN], history=[17],
                                                 scanner="real"), goal=5, number=2)
        assert expected.error is None
        assert "Wheelmate.click_on_black" in expected.log.names()

    def test_real_scanner_on_stake_us(self, impl, ref):
        actual, expected = play(impl, ref, table([9, 22, WIN, 4, 13, 16, WIN, WIN], history=[17],
                                                 scanner="real"), casino="Stake_us", goal=5, number=2)
        assert "Wheelmate.click_on_black" not in expected.log.names()


class TestEndings:
    @pytest.mark.parametrize("goal, word", [(20, "Tied"), (0, "Won"), (-5, "Won")])
    @pytest.mark.parametrize("live", [False, True])
    def test_stop_loss_below_the_first_stake(self, impl, ref, goal, word, live):
        actual, expected = play(impl, ref, table(), goal=goal, max_loss=5, liveStats=live)
        assert saved_record(expected)[7] == word
        assert chart_lists(expected) == ([0], [100])
        table_ops = {"Wheelmate." + op for op in ("can_I_bet", "bet_time_closed", "result_check",
                                                   "find_best_combination", "click_on_square")}
        assert not table_ops & set(expected.log.names())

    @pytest.mark.parametrize("goal, word", [(20, "Table Limit"), (0, "Won")])
    def test_corner_limit_below_the_first_stake(self, impl, ref, goal, word):
        actual, expected = play(impl, ref, table(max_bets=(5, 500, 100, 0.99)), goal=goal)
        assert saved_record(expected)[7] == word
        assert "Wheelmate.can_I_bet" not in expected.log.names()

    def test_corner_limit_reached_by_the_progression(self, impl, ref):
        actual, expected = play(impl, ref, table([LOSS, LOSS], max_bets=[1, 2, 3, 2]))
        assert chart_lists(expected)[1] == [100, 94, 82]
        assert saved_record(expected)[7] == "Table Limit"

    def test_lost_comes_before_table_limit(self, impl, ref):
        # After two losses the next stake neither fits above the floor nor within the corner limit.
        actual, expected = play(impl, ref, table([LOSS, LOSS], max_bets=[1, 2, 3, 2]), max_loss=20)
        assert saved_record(expected)[7] == "Lost"

    def test_goal_reached(self, impl, ref):
        actual, expected = play(impl, ref, table([WIN, WIN]), goal=6)
        assert saved_record(expected)[7] == "Won" and chart_lists(expected)[1] == [100, 103, 106]

    def test_short_limits_raise_index_error(self, impl, ref):
        actual, expected = play(impl, ref, table(max_bets=[1, 2, 3]))
        assert type(expected.error) is IndexError


class TestPasses:
    def test_closed_betting_at_the_top_still_stakes(self, impl, ref):
        actual, expected = play(impl, ref, table([WIN], can_I_bet=[False]), goal=3)
        names = expected.log.names()
        assert "scan_n_numbers" not in names and "Wheelmate.find_best_combination" not in names
        assert chart_lists(expected) == ([1], [103])      # 100 - 6 + 9: resolved as if the bet stood

    def test_bet_time_not_closed_reads_no_spin(self, impl, ref):
        # The spin played while the first window did not close is never read.
        actual, expected = play(impl, ref, table([13, WIN, WIN, WIN], closed=[False]), goal=3)
        xs, ys = chart_lists(expected)
        assert (xs, ys) == ([0, 0, 1, 2, 3], [100, 94, 97, 100, 103])
        # 97 is a win below the high at level 1: the next bet is still composed.
        assert bets(expected) == ["composed"] * 4

    def test_second_can_i_bet_false_reads_no_spin(self, impl, ref):
        actual, expected = play(impl, ref, table([13, WIN, WIN, WIN], can_I_bet=[True, False]), goal=0.5)
        assert chart_lists(expected)[0] == [0, 0, 1, 2, 3]

    def test_repeat_only_bet_clears_its_flag(self, impl, ref):
        # After loss, loss, win the repeat-only bet is placed; its window does not close,
        # so the next bet at the same level repeats and doubles.
        actual, expected = play(impl, ref, table([LOSS, 4, WIN, 13, WIN, WIN, WIN, WIN, WIN],
                                                 closed=[True, True, True, False]), goal=2, max_loss=80)
        assert bets(expected)[:8] == ["composed", "repeat", "double", "repeat", "double", "repeat", "repeat", "double"]

    def test_truthy_answers_are_tested_for_truth(self, impl, ref):
        actual, expected = play(impl, ref, table([WIN, 13, WIN], can_I_bet=[1, "yes", [], [0], 0.0, "x"],
                                                 closed=[2, ""]), goal=1)
        assert expected.error is None

    @pytest.mark.parametrize("number, waits", [(3, 1), (1, 1), (0.5, 1), (-1, 0)])
    def test_wait_count_from_the_argument(self, impl, ref, number, waits):
        actual, expected = play(impl, ref, table([WIN]), goal=0.5, number=number)
        assert len(scans(expected)) == waits


class TestStartup:
    @pytest.mark.parametrize("answers", [[True, True, True, False], [1, "yes", [0], 0], [True, None]], ids=repr)
    def test_light_mutes_once_and_speaks_twice(self, impl, ref, answers):
        actual, expected = play(impl, ref, table(is_light=answers), max_loss=5)
        names = expected.log.names()
        start = names.index("Wheelmate.is_light")
        assert names[start:start + 5] == ["Wheelmate.is_light", "Wheelmate.mute", "Wheelmate.speak_message",
                                          "time.sleep", "Wheelmate.speak_message"]
        assert names.count("Wheelmate.mute") == 1 and names.count("Wheelmate.speak_message") == 2
        assert names.count("Wheelmate.is_light") == len(answers)
        assert expected.log.calls("time.sleep")[0].args == (("int", 7),)
        assert names.index("Wheelmate.max_bets") < start

    def test_no_light_no_message(self, impl, ref):
        actual, expected = play(impl, ref, table(), max_loss=5)
        assert "Wheelmate.mute" not in expected.log.names()
        assert "Wheelmate.speak_message" not in expected.log.names()


class TestChart:
    def test_chart_gets_the_session_lists_on_every_update(self, impl, ref):
        actual, expected = play(impl, ref, table([LOSS, 4, WIN, 29]), goal=6, liveStats=True)
        chart = [c for c in expected.log if c.name.startswith(("LiveGraph", "live_graph"))]
        assert chart[0] == ("LiveGraph", (("str", "Live Stats"), ("str", "Tesselon"),
                                          ("str", "assets/Wheelmate_logo.ico"), ("int", 100)), ())
        first = chart[1]
        assert first.name == "live_graph.update_graph"
        assert first.args[1][2] == (("int", 0),) and first.args[2][2] == (("int", 100),)
        assert first.args[3] == ("int", 0)
        updates = [c for c in chart if c.name == "live_graph.update_graph"]
        ids = {(u.args[1][1], u.args[2][1]) for u in updates[1:]}
        assert len(ids) == 1 and (first.args[1][1], first.args[2][1]) not in ids
        # The stake shown is the current one; the last point shows 0.
        assert [u.args[3] for u in updates[1:]] == [("int", 12), ("int", 24), ("int", 24), ("int", 0)]
        saved = expected.log.calls("Wheelmate.save_balance")
        assert {(saved[0].args[0][1], saved[1].args[0][1])} == ids
        kinds = [c.name for c in chart[1:]]
        assert kinds == ["live_graph.update_graph", "live_graph.keep_alive"] * len(updates) + ["live_graph.run"]
        assert expected.log.names()[-1] == "live_graph.run"

    def test_no_chart_without_live_stats(self, impl, ref):
        actual, expected = play(impl, ref, table([LOSS, 4, WIN, 29]), goal=6, liveStats=False)
        assert not [n for n in expected.log.names() if n.startswith(("LiveGraph", "live_graph"))]

    @pytest.mark.parametrize("method, on_call", [("LiveGraph", 1), ("live_graph.update_graph", 2),
                                                 ("live_graph.keep_alive", 3), ("live_graph.run", 1)])
    def test_chart_failure_ends_the_session(self, impl, ref, method, on_call):
        boom = RuntimeError("chart window closed")
        actual, expected = play(impl, ref, table([LOSS, 4, WIN, 29],
                                                 configure=lambda h: h.live_graph.fail(method, boom, on_call)),
                                goal=6, liveStats=True)
        assert actual.error is boom and expected.error is boom


class MappingProbe:
    """A chip composition that logs every visit of its pairs."""

    def __init__(self, log, pairs):
        self._log = log
        self._pairs = pairs

    def items(self):
        self._log.record("composition.items")
        return list(self._pairs)


class TestBetPlacement:
    def corner_clicks(self, outcome):
        return [c.args[2] for c in outcome.log.calls("Wheelmate.click_on_square")]

    def test_one_chip_per_corner(self, impl, ref):
        actual, expected = play(impl, ref, table([WIN], composition={1: 1}), goal=3)
        names = names_without(expected, "Wheelmate.can_I_bet", "scan")
        start = names.index("Wheelmate.find_best_combination")
        per_corner = ["Wheelmate.click_at_base_unit", "Wheelmate.click_on_square", "time.sleep"]
        assert names[start + 1:start + 19] == per_corner * 6
        assert self.corner_clicks(expected) == [("int", c) for c in CORNERS]
        sleeps = expected.log.calls("time.sleep")
        assert sleeps[:6] == [("time.sleep", (("float", "0.01"),), ())] * 6
        fbc = expected.log.calls("Wheelmate.find_best_combination")[0]
        assert fbc.args == (("str", "Evo"), ("str", "table-7"), ("str", "EUR"), ("float", "1.0"), ("str", "v1"))

    def test_two_chip_values(self, impl, ref):
        actual, expected = play(impl, ref, table([WIN], composition={1: 1, 0.5: 1}), base_unit=1.5, goal=3)
        chips = [c.args[3] for c in expected.log.calls("Wheelmate.click_at_base_unit")]
        assert chips == [("int", 1), ("float", "0.5")] * 6
        assert len(self.corner_clicks(expected)) == 12
        selection = expected.log.calls("Wheelmate.click_at_base_unit")[0]
        assert selection.args[4:] == (("int", 100), ("int", 100), ("str", "v1"))

    @pytest.mark.parametrize("composition, selections, clicks", [
        ({}, 0, 0), ({1: 0}, 6, 0), ({1: 2}, 6, 12), ({0.5: 1, 0.25: 2}, 12, 18)], ids=repr)
    def test_compositions(self, impl, ref, composition, selections, clicks):
        actual, expected = play(impl, ref, table([WIN], composition=composition), goal=3)
        assert len(expected.log.calls("Wheelmate.click_at_base_unit")) == selections
        assert len(self.corner_clicks(expected)) == clicks
        assert chart_lists(expected)[1] == [100, 103]    # the stake is deducted all the same

    @pytest.mark.parametrize("composition, error, selections", [
        (Always(None), AttributeError, 0), ({1: 1.0}, TypeError, 1), ({1: "2"}, TypeError, 1),
        ([(1, 1)], AttributeError, 0)],
        ids=repr)
    def test_bad_compositions(self, impl, ref, composition, error, selections):
        actual, expected = play(impl, ref, table([WIN], composition=composition), goal=3)
        assert type(expected.error) is error
        assert len(expected.log.calls("Wheelmate.click_at_base_unit")) == selections
        assert not expected.log.calls("Wheelmate.save_data")

    def test_pairs_are_visited_per_corner(self, impl, ref):
        def configure(h):
            h.wheelmate.script("find_best_combination", MappingProbe(h.log, [(1, 1)]))

        actual, expected = play(impl, ref, table([WIN], configure=configure), goal=3)
        assert len(expected.log.calls("composition.items")) == 6

    def test_repeat_and_double_pauses(self, impl, ref):
        actual, expected = play(impl, ref, table([LOSS, WIN, WIN]), goal=3)
        names = expected.log.names()
        at = names.index("Wheelmate.click_at_repeat")
        assert names[at:at + 4] == ["Wheelmate.click_at_repeat", "time.sleep", "Wheelmate.click_at_double",
                                    "time.sleep"]
        assert expected.log.entries[at + 1].args == (("float", "0.05"),)
        assert expected.log.calls("Wheelmate.click_at_repeat")[0].args == (
            ("str", "Evo"), ("str", "table-7"), ("int", 100), ("str", "v1"))


class TestReport:
    @pytest.mark.parametrize("end, seconds", [(1000.0, 0), (1059.9, 59), (1060.0, 60), (4600.999, 3600)])
    def test_duration_in_whole_seconds(self, impl, ref, end, seconds):
        def configure(h):
            h.time.answers("time", [1000.0, end])

        actual, expected = play(impl, ref, table(configure=configure), max_loss=5)
        assert expected.log.calls("Wheelmate.format_time")[0].args == (("int", seconds),)

    @pytest.mark.parametrize("moment, text", [
        (dt.datetime(2025, 3, 5, 23, 59), "05/03/2025"), (dt.datetime(1999, 12, 31), "31/12/1999"),
        (dt.datetime(2024, 2, 29, 0, 0, 1), "29/02/2024")])
    def test_date_day_first(self, impl, ref, moment, text):
        def make():
            h = Host(date=moment)
            h.bind("scan_n_numbers", h.recorder("scan_n_numbers"))
            return h

        actual, expected = play(impl, ref, make, max_loss=5)
        assert saved_record(expected)[0] == text

    def test_record_and_email(self, impl, ref):
        duration = object()

        def configure(h):
            h.wheelmate.script("format_time", duration)

        args = dict(base_unit=1.004, initial_balance=100.456, goal=20.004, max_loss=10, to_addr="me@example.org",
                    casino="Evo", table="t-9", currency="USD", version=7)
        actual, expected = play(impl, ref, table([LOSS], configure=configure), **args)
        for outcome in (actual, expected):
            record = saved_record(outcome)
            assert len(record) == 9 and type(record) is list
            assert record[:8] == ["05/03/2025", "Evo", "Tesselon", 1.004, 100.46, 20.0, 94.44, "Lost"]
            assert record[8] is duration and record[3] is args["base_unit"]
            (email, kwargs), = outcome.log.raw_calls("Wheelmate.send_email")
            assert email[:9] == ("Evo", "t-9", "me@example.org", "Lost", "USD", 1.004, 100.46, 94.44, 20.0)
            assert email[9] is duration and email[10] == "Tesselon" and len(email) == 11
            assert kwargs == {"from_addr": FROM_ADDR}
        assert [type(v).__name__ for v in saved_record(expected)[:8]] == [
            "str", "str", "str", "float", "float", "float", "float", "str"]

    def test_report_order(self, impl, ref):
        actual, expected = play(impl, ref, table([WIN]), goal=3, liveStats=True)
        names = expected.log.names()
        tail = names[names.index("Wheelmate.result_check") + 1:]
        assert tail == ["live_graph.update_graph", "live_graph.keep_alive", "time.time", "Wheelmate.format_time",
                        "datetime.now", "Wheelmate.save_balance", "Wheelmate.save_balance", "Wheelmate.save_data",
                        "Wheelmate.send_email", "live_graph.run"]

    def test_failing_email_keeps_the_record_and_skips_the_chart(self, impl, ref):
        boom = OSError("mail server down")
        actual, expected = play(impl, ref, table([WIN], configure=lambda h: h.wheelmate.fail("send_email", boom)),
                                goal=3, liveStats=True)
        assert actual.error is boom
        assert expected.log.names()[-2:] == ["Wheelmate.save_data", "Wheelmate.send_email"]


class TestSettingsFile:
    @pytest.mark.parametrize("content, waits", [('{"wait": "2"}', [2, 2]), ('{"wait": ""}', []),
                                                ('{"wait": " "}', [])])
    def test_number_zero_takes_the_wait_from_the_file(self, impl, ref, appdata, content, waits):
        actual, expected = differential(impl, ref, table([LOSS, WIN, WIN]), "Tesselon_Strategy",
                                        *session_args(number=0, goal=3), setup=lambda: put(appdata, content))
        assert [c.args[6] for c in expected.log.calls("scan_n_numbers")] == [("int", w) for w in waits]
        assert appdata.read_text() == ""


class TestFailures:
    @pytest.mark.parametrize("op, on_call", [
        ("max_bets", 1), ("is_light", 1), ("can_I_bet", 2), ("find_best_combination", 1), ("click_on_square", 3),
        ("click_at_base_unit", 2), ("click_at_repeat", 1), ("click_at_double", 1), ("bet_time_closed", 2),
        ("result_check", 2), ("format_time", 1), ("save_balance", 2), ("save_data", 1), ("mute", 1),
        ("speak_message", 2)])
    def test_host_failure_reaches_the_caller_unchanged(self, impl, ref, op, on_call):
        boom = RuntimeError(f"{op} failed")
        actual, expected = play(impl, ref, table([LOSS, 4, WIN, 13], is_light=[True, False],
                                                 configure=lambda h: h.wheelmate.fail(op, boom, on_call)), goal=3)
        assert actual.error is boom and expected.error is boom
        assert expected.log.names()[-1] == "Wheelmate." + op
        if IS_NATIVE:
            assert "Tesselon.Tesselon_Strategy" in traceback_names(actual.error)

    def test_clicks_before_the_failure_stay_logged(self, impl, ref):
        boom = ConnectionError("lost the table")
        actual, expected = play(impl, ref,
                                table([WIN], configure=lambda h: h.wheelmate.fail("click_on_square", boom, 3)), goal=3)
        assert actual.error is boom
        clicks = [n for n in expected.log.names() if n.startswith("Wheelmate.click")]
        assert clicks == ["Wheelmate.click_at_base_unit", "Wheelmate.click_on_square"] * 3
        if IS_NATIVE:
            assert "Tesselon.Tesselon_Strategy" in traceback_names(actual.error)

    def test_scanner_failure(self, impl, ref):
        boom = LookupError("scan failed")

        def configure(h):
            h.bind("scan_n_numbers", h.recorder("scan_n_numbers", Answers([Raise(boom)])))

        actual, expected = play(impl, ref, table([WIN], configure=configure), goal=3)
        assert actual.error is boom
        assert expected.log.names()[-1] == "scan_n_numbers"

    @pytest.mark.parametrize("overrides", [
        dict(base_unit="1"), dict(base_unit=None), dict(initial_balance="100"), dict(goal=None),
        dict(max_loss=[5]), dict(number="3"), dict(base_unit=1, max_loss=complex(5, 0))], ids=repr)
    def test_non_numbers(self, impl, ref, overrides):
        actual, expected = play(impl, ref, table([WIN]), **overrides)
        assert type(expected.error) is TypeError
        assert "Wheelmate.find_best_combination" not in expected.log.names()


outcomes = st.integers(0, 36) | st.sampled_from([WIN, LOSS, 0])
answers = st.lists(st.booleans() | st.sampled_from([True, True, True, 1, None]), max_size=12)


class TestAgreement:
    @settings(FAST, max_examples=80)
    @given(upcoming=st.lists(outcomes, max_size=40),
           history=st.lists(outcomes, min_size=3, max_size=5),
           amounts=st.sampled_from([(1, 100, 20, 50), (0.35, 100.0, 5, 12), (2.675, 250, 30.5, 100),
                                    (0.5, 20, 2, 8), (5, 1000, 100, 400), (1, 100, 0, 6), (0.1, 10.25, 0.5, 3.5)]),
           max_corner=st.sampled_from([1000, 4, 2.675, 0.5]),
           number=st.sampled_from([1, 2, 3, -1]),
           live=st.booleans(),
           casino=st.sampled_from(["Evo", "Stake_us"]),
           scanner=st.sampled_from(["fake", "real"]),
           can_bet=answers, closed=answers, light=st.lists(st.booleans(), max_size=3),
           composition=st.sampled_from([None, {1: 1}, {0.5: 2, 0.1: 1}, {}]))
    def test_any_session(self, impl, ref, upcoming, history, amounts, max_corner, number, live, casino,
                         scanner, can_bet, closed, light, composition):
        base_unit, initial_balance, goal, max_loss = amounts
        host = table(upcoming, history, scanner=scanner, max_bets=[0.1, 5000, 2500, max_corner],
                     composition=composition, can_I_bet=can_bet, closed=closed, is_light=light)
        play(impl, ref, host, base_unit=base_unit, initial_balance=initial_balance, goal=goal, max_loss=max_loss,
             number=number, liveStats=live, casino=casino)

    def test_keywords(self, impl, ref):
        kwargs = dict(zip(PARAMS, session_args(goal=3)))
        differential(impl, ref, table([WIN]), "Tesselon_Strategy", **dict(reversed(list(kwargs.items()))))
