"""The table scanner: waiting for a run of spins outside the six corners, call for call."""

import pytest
from hypothesis import given, settings, strategies as st

from support.differential import FAST, differential
from support.fakes import Host, ScriptExhausted

BET_SET = {2, 3, 5, 6, 7, 8, 10, 11, 14, 15, 17, 18, 20, 21, 23, 24, 26, 27, 29, 30, 31, 32, 34, 35}
BALANCE, INITIAL, VERSION = 93.5, 100.0, ("v", 2)

CHIP_AND_UNDO = ["Wheelmate.get_base_units", "Wheelmate.click_at_base_unit", "Wheelmate.click_on_black",
                 "time.sleep", "Wheelmate.click_at_undo"]
OPENING = ["Wheelmate.can_I_bet", "Wheelmate.is_there_a_difference"]


def scanner_host(history, upcoming=(), differences=None, base_units=None):
    """A table showing `history` (latest first) that plays `upcoming` one spin per betting window."""
    def make():
        h = Host(history=history, upcoming=upcoming)
        if differences is not None:
            h.wheelmate.answers("is_there_a_difference", differences, default=False)
        if base_units is not None:
            h.wheelmate.script("get_base_units", base_units)
        return h
    return make


def scan(impl, ref, host, casino, scan_times, just_start):
    return differential(impl, ref, host, "scan_n_numbers", casino, "table-7", "EUR", BALANCE, INITIAL,
                        VERSION, scan_times, just_start)


def reads(outcome):
    return [call.args[2] for call in outcome.log.calls("Wheelmate.result_check")]


class TestOtherCasinos:
    def test_hit_in_history_restarts_the_count(self, impl, ref):
        actual, expected = scan(impl, ref, scanner_host([17, 9, 22, 13], [4, 9, 12]), "Evo", 3, True)
        assert expected.result is None and expected.error is None
        one_pass = OPENING + ["Wheelmate.result_check"] + CHIP_AND_UNDO + ["Wheelmate.bet_time_closed"]
        assert expected.log.names() == (["Wheelmate.save_last_results"] + one_pass * 3
                                        + OPENING + ["Wheelmate.result_check"])
        assert reads(expected) == [("int", 1)] * 4
        assert expected.log.calls("time.sleep")[0].args == (("float", "0.1"),)

    def test_history_of_misses_returns_before_any_click(self, impl, ref):
        actual, expected = scan(impl, ref, scanner_host([9, 22, 13]), "Evo", 3, True)
        assert expected.log.names() == ["Wheelmate.save_last_results"] + OPENING + ["Wheelmate.result_check"] * 3
        assert reads(expected) == [("int", 1), ("int", 2), ("int", 3)]

    def test_older_hit_empties_the_run(self, impl, ref):
        actual, expected = scan(impl, ref, scanner_host([9, 22, 17, 1], [13, 19, 25]), "Evo", 3, True)
        assert reads(expected) == [("int", 1), ("int", 2), ("int", 3), ("int", 1), ("int", 1), ("int", 1)]
        assert expected.log.names().count("Wheelmate.bet_time_closed") == 3

    def test_zero_is_a_miss(self, impl, ref):
        actual, expected = scan(impl, ref, scanner_host([0, 9, 0]), "Evo", 3, True)
        assert "Wheelmate.bet_time_closed" not in expected.log.names()

    def test_smallest_chip_is_placed_and_taken_back(self, impl, ref):
        base_units = [1, 0.1, 0.5]
        actual, expected = scan(impl, ref, scanner_host([17], [9], base_units=base_units), "Evo", 1, True)
        for outcome in (actual, expected):
            (args, kwargs), = outcome.log.raw_calls("Wheelmate.click_at_base_unit")
            assert args[3] is base_units[1]
            assert args[4] is BALANCE and args[5] is INITIAL and args[6] is VERSION
            (undo, _), = outcome.log.raw_calls("Wheelmate.click_at_undo")
            assert undo[2] is BALANCE and undo[3] is INITIAL

    @pytest.mark.parametrize("just_start, first_pass_reads", [
        (True, [1, 2]), (1, [1, 2]), (1.0, [1, 2]), (False, [1]), (0, [1]), (2, [1]), (None, [1])])
    def test_only_a_first_pass_flag_equal_to_true_reads_history(self, impl, ref, just_start, first_pass_reads):
        actual, expected = scan(impl, ref, scanner_host([9, 22, 13], [4, 16, 19]), "Evo", 2, just_start)
        assert reads(expected)[:len(first_pass_reads)] == [("int", i) for i in first_pass_reads]

    @pytest.mark.parametrize("just_start", [True, False])
    def test_zero_scan_times(self, impl, ref, just_start):
        actual, expected = scan(impl, ref, scanner_host([9, 22], [17]), "Evo", 0, just_start)
        if just_start:
            assert expected.log.names() == ["Wheelmate.save_last_results"] + OPENING
        else:
            # A miss makes the run longer than 0: only a hit ends this wait.
            assert reads(expected) == [("int", 1), ("int", 1)]

    @pytest.mark.parametrize("results", [[17.0, 9, 9], ["9", 1, 4], [None, 13, 19], [True, 1, 4]], ids=repr)
    def test_results_compared_by_equality(self, impl, ref, results):
        scan(impl, ref, scanner_host(results, [9, 13, 19]), "Evo", 2, True)


class TestStakeUs:
    def test_first_pass_reads_only_the_latest(self, impl, ref):
        actual, expected = scan(impl, ref, scanner_host([9, 22, 13]), "Stake_us", 1, True)
        assert expected.log.names() == ["Wheelmate.save_last_results"] + OPENING + ["Wheelmate.result_check"]

    def test_counts_only_when_the_table_changed_and_never_clicks(self, impl, ref):
        host = scanner_host([9, 22, 13], [4, 17, 19, 25, 13], differences=[False, False, True, False, True, True])
        actual, expected = scan(impl, ref, host, "Stake_us", 2, True)
        names = expected.log.names()
        assert not [n for n in names if "click" in n or n == "time.sleep"]
        assert names.count("Wheelmate.result_check") == 4        # first pass, then each changed pass
        assert names.count("Wheelmate.save_last_results") == 4   # once at the start, once per change

    def test_not_first_pass_without_difference_reads_nothing(self, impl, ref):
        host = scanner_host([9], [1, 4], differences=[True, False])
        actual, expected = scan(impl, ref, host, "Stake_us", 2, False)
        assert isinstance(expected.error, ScriptExhausted)  # the table ran out of spins first
        assert reads(expected) == [("int", 1)]

    @pytest.mark.parametrize("casino", ["stake_us", "Stake_us ", "Stake"])
    def test_other_spellings_are_other_casinos(self, impl, ref, casino):
        actual, expected = scan(impl, ref, scanner_host([9, 22], [13]), casino, 2, True)
        assert reads(expected) == [("int", 1), ("int", 2)]


class TestFailures:
    @pytest.mark.parametrize("scan_times, error", [("3", TypeError), (3.0, TypeError), (None, TypeError)])
    def test_scan_times_not_an_int(self, impl, ref, scan_times, error):
        actual, expected = scan(impl, ref, scanner_host([9, 22, 13]), "Evo", scan_times, True)
        assert type(expected.error) is error
        assert expected.log.names() == ["Wheelmate.save_last_results"] + OPENING

    def test_empty_chip_offer(self, impl, ref):
        actual, expected = scan(impl, ref, scanner_host([17], [9], base_units=[]), "Evo", 1, True)
        assert type(expected.error) is ValueError
        assert expected.log.names()[-1] == "Wheelmate.get_base_units"

    @pytest.mark.parametrize("op, on_call", [
        ("click_on_black", 2), ("result_check", 3), ("can_I_bet", 1), ("bet_time_closed", 1),
        ("is_there_a_difference", 2), ("click_at_undo", 1)])
    def test_host_failure_is_the_same_object_and_earlier_clicks_stay(self, impl, ref, op, on_call):
        boom = RuntimeError(f"{op} failed")

        def host():
            h = scanner_host([17, 9], [4, 1, 9, 12])()
            h.wheelmate.fail(op, boom, on_call)
            return h

        actual, expected = scan(impl, ref, host, "Evo", 3, True)
        assert actual.error is boom and expected.error is boom
        assert expected.log.names()[-1] == "Wheelmate." + op

    def test_sleep_failure_leaves_the_chip_on_black(self, impl, ref):
        boom = KeyError("sleep")

        def host():
            h = scanner_host([17], [9])()
            h.time.fail("sleep", boom)
            return h

        actual, expected = scan(impl, ref, host, "Evo", 1, True)
        assert actual.error is boom
        assert expected.log.names()[-2:] == ["Wheelmate.click_on_black", "time.sleep"]


spins = st.integers(0, 36)


class TestAgreement:
    @settings(FAST, max_examples=120)
    @given(casino=st.sampled_from(["Evo", "Stake_us", "Evo", "Stake_us"]),
           history=st.lists(spins, min_size=1, max_size=6),
           upcoming=st.lists(spins | st.sampled_from([0, 13, 19]), max_size=25),
           scan_times=st.integers(0, 4),
           just_start=st.sampled_from([True, False, 1, 0, 2]),
           differences=st.none() | st.lists(st.booleans() | st.sampled_from([0, 1, "", "x"]), max_size=25))
    def test_any_table(self, impl, ref, casino, history, upcoming, scan_times, just_start, differences):
        scan(impl, ref, scanner_host(history, upcoming, differences), casino, scan_times, just_start)

    def test_keywords(self, impl, ref):
        differential(impl, ref, scanner_host([9, 22, 13]), "scan_n_numbers",
                     just_start=True, scan_times=3, version=VERSION, initial_balance=INITIAL, balance=BALANCE,
                     currency="EUR", table="t", casino="Evo")

    def test_answers_of_can_i_bet_and_bet_time_closed_are_ignored(self, impl, ref):
        def host():
            h = scanner_host([17], [9, 13])()
            h.wheelmate.answers("can_I_bet", [False, None, 0], default=False)
            return h

        actual, expected = scan(impl, ref, host, "Evo", 2, True)
        assert expected.error is None and reads(expected) == [("int", 1)] * 3
