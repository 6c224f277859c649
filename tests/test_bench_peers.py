"""The benchmark's baseline, bench/plain_rules.py, against the module under test.

docs/benchmarks.md quotes the module's speed against this plain transcription of the rules; these runs keep
it the rules: the same answers, prints, host calls and generator state on the same seeds.
"""

import pytest

from support import ROOT
from support.differential import differential, host_modules_importable, module_under_test
from support.fakes import Host
from model import load_model


@pytest.fixture(scope="module")
def under_test():
    return module_under_test()


@pytest.fixture(scope="module")
def plain():
    with host_modules_importable():
        return load_model(ROOT / "bench" / "plain_rules.py")


# Settings of the benchmark's rows, a rounded stake (0.35), a stop-loss below the first stake.
SESSIONS = [(1, 100, 20, 50), (0.35, 100, 20, 50), (0.1, 100, 20, 50), (0.01, 10, 2, 5),
            (5, 1000, 200, 500), (1, 100, 20, 5)]


@pytest.mark.parametrize("seed", [0, 7, 2026])
@pytest.mark.parametrize("settings", SESSIONS)
def test_session(under_test, plain, settings, seed):
    differential(under_test, plain, Host, "Tesselon_Simulator", *settings, seed=seed)


@pytest.mark.parametrize("settings, seed", [((1, 100, 20, 50), 1), ((0.35, 100, 20, 50), 2),
                                            ((0.01, 10, 2, 5), 3)])
def test_estimate(under_test, plain, settings, seed):
    differential(under_test, plain, Host, "Tesselon_Percentage", *settings, seed=seed)


# The fake host offers 0.1, 0.5, 1, 5 and 25: a stop-loss of 10 also excludes a chip the goal admits.
@pytest.mark.parametrize("settings, seed", [((100, 20, 50), 4), ((100, 20, 10), 5)])
def test_search(under_test, plain, settings, seed):
    differential(under_test, plain, Host, "Tesselon_Optimal_Base_Unit", "casino", "table", "EUR", *settings,
                 seed=seed)
