"""Ctrl-C stops loops that run no Python code of their own: a search over an endless sequence of
chips (excluded by the filter, or admitted ones whose estimates are short), a session of the native
engine or on a builtin randint that goes on for ever, a block removal walking an endless list of
markers; also while another thread runs. The call is started in a child process, which gets SIGINT
half a second later and must end with KeyboardInterrupt soon after."""

import sys

import pytest

from support import children

pytestmark = pytest.mark.skipif(sys.platform == "win32", reason="SIGINT is sent with os.kill")

CALLS = {
    "search over endless excluded chips": (
        "Tesselon.Wheelmate = types.SimpleNamespace(get_base_units=lambda casino, table, currency: "
        "itertools.count(10 ** 6))",
        "Tesselon.Tesselon_Optimal_Base_Unit('Evo', 't-1', 'EUR', 100, 20, 50)"),
    "search over endless excluded float chips": (
        "Tesselon.Wheelmate = types.SimpleNamespace(get_base_units=lambda casino, table, currency: "
        "map(float, itertools.count(10 ** 6)))",
        "Tesselon.Tesselon_Optimal_Base_Unit('Evo', 't-1', 'EUR', 100.0, 20.0, 50.0)"),
    "search over endless admitted chips": (
        "Tesselon.Wheelmate = types.SimpleNamespace(get_base_units=lambda casino, table, currency: "
        "itertools.repeat(1)); Tesselon.print = len",
        "Tesselon.Tesselon_Optimal_Base_Unit('Evo', 't-1', 'EUR', 100, 20, 50)"),
    "search over endless excluded chips, a thread counting": (
        "Tesselon.Wheelmate = types.SimpleNamespace(get_base_units=lambda casino, table, currency: "
        "itertools.count(10 ** 6)); counting()",
        "Tesselon.Tesselon_Optimal_Base_Unit('Evo', 't-1', 'EUR', 100, 20, 50)"),
    "native session of a small base unit": (
        "random.seed(0)", "Tesselon.Tesselon_Simulator(0.01, -4e9, 1, 4.5e9)"),
    "native session, a thread counting": (
        "random.seed(0); counting()", "Tesselon.Tesselon_Simulator(0.01, -4e9, 1, 4.5e9)"),
    "session on a builtin randint that always wins": (
        "Tesselon.random = types.SimpleNamespace(randint={0: 2}.get)",
        "Tesselon.Tesselon_Simulator(0.01, 100, 20, 50)"),
    # Seeded: about one seed in ten loses the stop-loss before a win leaves the bankroll a float,
    # and the session ends at once; seed 1 wins first.
    "session whose stakes cannot move a bankroll of 1e300": (
        "random.seed(1)", "Tesselon.Tesselon_Simulator(1, 10 ** 300, 20, 50)"),
    "html block removal over endless markers": (
        "", "Tesselon_installer.delete_blocks_from_html_file(page, itertools.repeat('marker'))"),
    "script block removal over endless markers": (
        "", "Tesselon_installer.delete_blocks_from_js_file(page, itertools.repeat('marker'))"),
}

SCRIPT = """
import itertools, os, random, sys, tempfile, threading, types
import Tesselon, Tesselon_installer


def counting():
    def count():
        global counted
        counted = 0
        while True:
            counted += 1
    threading.Thread(target=count, daemon=True).start()


page = os.path.join(tempfile.mkdtemp(), "index.html")
with open(page, "w") as file:
    file.write("<div>\\n</div>\\n")
{setup}
print("ready", flush=True)
try:
    {call}
except KeyboardInterrupt:
    print("KeyboardInterrupt", flush=True)
"""


@pytest.mark.parametrize("name", list(CALLS))
def test_ctrl_c_ends_the_loop(name):
    setup, call = CALLS[name]
    # The installer's import prints its own line before "ready".
    child = children.interrupted(SCRIPT.format(setup=setup, call=call), after=0.5, within=5)
    assert child.lines[-1:] == ["KeyboardInterrupt"], (child.returncode, child.stderr[-2000:])
    assert child.returncode == 0
