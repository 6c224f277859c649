"""Ctrl-C stops loops that run no Python code of their own: a search over an endless sequence of
chips (excluded by the filter, or admitted ones whose estimates are short), a session of the native
engine or on a builtin randint that goes on for ever, a block removal walking an endless list of
markers; also while another thread runs. The call is started in a child process, which gets SIGINT
half a second later and must end with KeyboardInterrupt soon after."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import Tesselon
import Tesselon_installer
from support import HOSTSIM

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
    "session whose stakes cannot move a bankroll of 1e300": (
        "", "Tesselon.Tesselon_Simulator(1, 10 ** 300, 20, 50)"),
    "html block removal over endless markers": (
        "", "Tesselon_installer.delete_blocks_from_html_file(page, itertools.repeat('marker'))"),
    "script block removal over endless markers": (
        "", "Tesselon_installer.delete_blocks_from_js_file(page, itertools.repeat('marker'))"),
}

SCRIPT = """
import itertools, os, random, sys, tempfile, threading, types
sys.path[:0] = {path!r}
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
print("started", flush=True)
try:
    {call}
except KeyboardInterrupt:
    print("KeyboardInterrupt", flush=True)
"""


@pytest.mark.parametrize("name", list(CALLS))
def test_ctrl_c_ends_the_loop(name):
    setup, call = CALLS[name]
    path = [os.path.dirname(Tesselon.__file__), os.path.dirname(Tesselon_installer.__file__), str(HOSTSIM)]
    code = textwrap.dedent(SCRIPT.format(path=path, setup=setup, call=call))
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
    try:
        # The installer's import prints its own line first.
        while child.stdout.readline() not in ("started\n", ""):
            pass
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=5)
    finally:
        child.kill()
        child.wait()
    assert out.splitlines()[-1:] == ["KeyboardInterrupt"], err[-2000:]
    assert child.returncode == 0
