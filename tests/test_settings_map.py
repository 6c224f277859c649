"""settings_map: one cell per goal and stop-loss, goals outer, each the very figures of success_probability
and live_outcomes for its settings; the lists read as any iterable, their elements checked and named."""

import inspect
import itertools
import os

import pytest

import Tesselon_odds as odds
from support import children

KEYS = ["goal", "max_loss", "success", "live_won", "expected_loss", "expected_bets"]


def expected_cell(base_unit, initial_balance, goal, max_loss, max_corner):
    live = odds.live_outcomes(base_unit, initial_balance, goal, max_loss, max_corner)
    return {"goal": goal, "max_loss": max_loss, "success": odds.success_probability(base_unit, initial_balance, goal,
                                                                                      max_loss),
            "live_won": live["Won"], "expected_loss": live["expected_loss"], "expected_bets": live["expected_spins"]}


MAPS = [
    pytest.param(1, 100, [10, 20, 30], [20, 50], 5, id="chip 1"),
    # Equal steps in other spellings (20 and 20.0; 20.004 rounds to 20.0) beside ones that differ by a cent.
    pytest.param(0.5, 100, [20, 20.0, 20.004, 20.01], [50, 50.0, 49.99], 4, id="equal and near cells"),
    # No stake fits (stop-loss 5), a goal at or below 0, and a goal below every final balance.
    pytest.param(1, 100, [0, -5, 20, -60], [5, 50], 1e12, id="trivial cells"),
    pytest.param(0.05, 20.43, [0.15, 0.3], [0.45, 0.9], 1, id="ties at the floor and the goal"),
    pytest.param(0.01, 1000, [200], [500], 5, id="0.01 at 1000 / 200 / 500"),
]


@pytest.mark.parametrize("base_unit, initial_balance, goals, max_losses, max_corner", MAPS)
def test_each_cell_is_the_solvers_own(base_unit, initial_balance, goals, max_losses, max_corner):
    cells = odds.settings_map(base_unit, initial_balance, goals, max_losses, max_corner)
    assert len(cells) == len(goals) * len(max_losses)
    for cell, (goal, max_loss) in zip(cells, itertools.product(goals, max_losses)):
        assert list(cell) == KEYS
        assert cell["goal"] is goal and cell["max_loss"] is max_loss
        assert all(type(cell[key]) is float for key in KEYS[2:])
        # Bit for bit: repr tells -0.0 from 0.0 as == does not.
        assert repr(cell) == repr(expected_cell(base_unit, initial_balance, goal, max_loss, max_corner))


def test_any_iterables_read_once():
    goals = (goal for goal in [10, 20])
    cells = odds.settings_map(1, 100, goals, range(30, 60, 10), 5)
    assert [(cell["goal"], cell["max_loss"]) for cell in cells] == list(itertools.product([10, 20], [30, 40, 50]))
    assert next(goals, None) is None
    by_keyword = odds.settings_map(max_corner=5, max_losses=[30, 40, 50], goals=[10, 20], initial_balance=100,
                                   base_unit=1)
    assert by_keyword == cells


@pytest.mark.parametrize("goals, max_losses", [([], [20, 50]), ([10], []), ([], [])])
def test_an_empty_list_gives_an_empty_map(goals, max_losses):
    assert odds.settings_map(1, 100, goals, max_losses, 5) == []


def test_signature_and_missing_arguments():
    assert list(inspect.signature(odds.settings_map).parameters) == ["base_unit", "initial_balance", "goals",
                                                                      "max_losses", "max_corner"]
    with pytest.raises(TypeError, match=r"^settings_map\(\) takes exactly 5 positional arguments \(4 given\)$"):
        odds.settings_map(1, 100, [20], [50])


@pytest.mark.parametrize(
    "args, error, message",
    [
        ((1, 100, [20, "30"], [50], 5), TypeError, r"^goals\[1\] must be an int or a float, not str$"),
        ((1, 100, [20], [50, 40, float("nan")], 5), ValueError, r"^max_losses\[2\] must be finite, not nan$"),
        ((1, 100, [10**13], [50], 5), ValueError, r"^goals\[0\] must be at most 1e12 in magnitude"),
        ((1, 100, [True], [50], 5), TypeError, r"^goals\[0\] must be an int or a float, not bool$"),
        ((1, 100, 20, [50], 5), TypeError, "'int' object is not iterable"),
        ((1, 100, [20], [50], None), TypeError, r"^max_corner must be an int or a float, not NoneType$"),
        ((0, 100, [20], [50], 5), ValueError, r"^base_unit must be positive, not 0$"),
        ((0.125, 100, [20], [50], 5), ValueError, r"^base_unit must be a whole number of cents"),
        ((1, 1.5e12, [20], [50], 5), ValueError, r"^initial_balance must be at most 1e12 in magnitude"),
        # Every element is checked before any cell is solved: the refusal comes at once.
        ((0.01, 10**9, [10**6] * 50 + ["x"], [10**6], 5), TypeError, r"^goals\[50\] must be an int or a float"),
        ((0.01, 10**9, [10**6], [10**6], 5), ValueError, r"^base_unit is too fine for these settings: .* 0\.96 it"),
    ],
)
def test_refusals_name_the_element(args, error, message):
    with pytest.raises(error, match=message):
        odds.settings_map(*args)


@pytest.mark.skipif(os.name == "nt", reason="SIGINT to a child process")
@pytest.mark.parametrize("call", [
    "Tesselon_odds.settings_map(1, 100, itertools.repeat(20), [50], 5)",
    "Tesselon_odds.settings_map(1, 100, [20], itertools.count(1), 5)",
    # A map of many distinct cells: the solves of cells never poll on their own.
    "Tesselon_odds.settings_map(0.01, 100, [0.01 * i for i in range(1, 4001)], [0.06 * i for i in range(1, 400)], 1)",
])
def test_ctrl_c_ends_a_long_map(call):
    assert children.interrupt_latency(call, within=10) < 0.5
