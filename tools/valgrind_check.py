"""Runs a short workload of both modules under valgrind and summarises what it found.

The workload: a live session on the stand-in host (hostsim/) with its accelerated clock and the
live chart, a session whose host fails midway, a short estimate and a search on the native
engine, simulations on the generic path, the settings file, and the installer's functions on a
page of their own. It runs with PYTHONMALLOC=malloc, so that valgrind sees every allocation of
the interpreter, and with the suppressions of tools/python.supp for what the interpreter itself
leaves behind at exit.

The summary counts definitely lost bytes and invalid reads and writes (and the other memory
errors valgrind reports), in all and attributable to our modules: those whose stack passes
through Tesselon or Tesselon_installer. The exit status is 0 when nothing is attributable to
our modules, 1 when something is, 2 when the run itself failed.

    python tools/valgrind_check.py [--modules DIR] [--valgrind PATH] [--keep XML]

--modules is a folder holding the built extension modules (default: they are imported from
wherever the interpreter finds them, e.g. the virtual environment they were installed into).
"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import textwrap
import xml.etree.ElementTree as ET

ROOT = pathlib.Path(__file__).resolve().parent.parent
SUPPRESSIONS = pathlib.Path(__file__).resolve().with_name("python.supp")
OUR_OBJECTS = ("Tesselon.", "Tesselon_installer.")
# valgrind's exit status when it found errors (chosen to differ from the workload's own).
VALGRIND_ERRORS = 99

WORKLOAD = r'''
import os, random, sys, tempfile, types
folder = tempfile.mkdtemp(prefix="valgrind-check-")
os.environ["APPDATA"] = folder
os.environ["TESSELON_CHART_DIR"] = folder
sys.path.insert(0, HOSTSIM)
import Wheelmate, Live_Graph
import Tesselon, Tesselon_installer

Tesselon.print = Live_Graph.print = lambda *args, **kwargs: None
Tesselon.time = Wheelmate.clock
Live_Graph.OUTPUT_DIR = folder

# A live session with the chart, its wait count taken from the settings file.
settings = os.path.join(folder, "Parlaywise_Roulette", "form_data.txt")
os.makedirs(os.path.dirname(settings))
with open(settings, "w") as f:
    f.write('{"wait": "2"}')
Wheelmate.configure(seed=7, data_dir=folder, light_calls=2)
Tesselon.Tesselon_Strategy("Demo", "Table 1", "EUR", 0.5, 100, 10, 30, 0, "me@example.org", "1.0", True)
Wheelmate.configure(seed=8, data_dir=folder)
Tesselon.Tesselon_Strategy("Stake_us", "Table 1", "EUR", 1, 100, 5, 20, 2, "me@example.org", "1.0", False)

# A session whose host fails midway: the error reaches us, nothing is left behind.
class Failing(Exception):
    pass
def broken(*args):
    raise Failing("the table went away")
Wheelmate.configure(seed=9, data_dir=folder)
real = Wheelmate.result_check
Wheelmate.result_check = broken
try:
    Tesselon.Tesselon_Strategy("Demo", "Table 1", "EUR", 1, 100, 20, 50, 1, "me@example.org", "1.0", False)
except Failing:
    pass
Wheelmate.result_check = real

# A short estimate and a search on the native engine; simulations on the generic path.
random.seed(1)
Tesselon.Tesselon_Percentage(1, 50, 10, 25)
Wheelmate.configure(chips=[0.5, 1, 100], data_dir=folder)
Tesselon.Tesselon_Optimal_Base_Unit("Demo", "Table 1", "EUR", 50, 10, 25)
Tesselon.random = types.SimpleNamespace(randint=random.Random(3).randint)
for amounts in [(0.35, 100.0, 20, 50), (1, 10 ** 30, 20, 50), (0.5, 2 ** 40 + 0.5, 10, 25)]:
    for _ in range(20):
        try:
            Tesselon.Tesselon_Simulator(*amounts)
        except (OverflowError, ValueError):
            pass
Tesselon.random = random
for bad in [("1", 100, 20, 50), (0, 100, 20, 50), (1, float("inf"), 20, 50)]:
    try:
        Tesselon.Tesselon_Simulator(*bad)
    except (TypeError, ValueError):
        pass

# The installer on a page of its own.
page = os.path.join(folder, "index.html")
with open(page, "w") as f:
    f.write("<select>\n<option value=\"Overmark\">Overmark</option> \n</select>\n<div id='ad'>\n<div>x</div>\n</div>\n")
Tesselon_installer.print = lambda *args, **kwargs: None
for name in ("add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"):
    getattr(Tesselon_installer, name)(page, Tesselon_installer.code1, "Overmark")
    getattr(Tesselon_installer, name)(page + ".missing", "x", "Overmark")
    getattr(Tesselon_installer, name)(page, 5, "Overmark")
Tesselon_installer.delete_blocks_from_html_file(page, ["id='ad'"])
Tesselon_installer.delete_blocks_from_js_file(page, ["{"])
try:
    Tesselon_installer.delete_blocks_from_js_file(page, [5])
except TypeError:
    pass
import shutil
shutil.rmtree(folder)
print("workload done")
'''


def run(modules, valgrind, xml_path):
    env = dict(os.environ, PYTHONMALLOC="malloc", PYTHONDONTWRITEBYTECODE="1")
    if modules:
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(pathlib.Path(modules).resolve()),
                                                          env.get("PYTHONPATH")]))
    with tempfile.TemporaryDirectory() as scratch:
        script = pathlib.Path(scratch) / "workload.py"
        script.write_text(f"HOSTSIM = {str(ROOT / 'hostsim')!r}\n" + textwrap.dedent(WORKLOAD))
        command = [valgrind, f"--error-exitcode={VALGRIND_ERRORS}", "--leak-check=full",
                   "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite", "--num-callers=40",
                   "--xml=yes", f"--xml-file={xml_path}", f"--suppressions={SUPPRESSIONS}",
                   sys.executable, str(script)]
        done = subprocess.run(command, env=env, cwd=scratch, capture_output=True, text=True)
    return done


def frames(error):
    return [(frame.findtext("obj") or "", frame.findtext("fn") or "") for frame in error.iter("frame")]


def ours(error):
    return any(os.path.basename(obj).startswith(OUR_OBJECTS) for obj, _ in frames(error))


def summarise(xml_path):
    """Per kind of error: (count, bytes) in all and (count, bytes) attributable to our modules."""
    tree = ET.parse(xml_path)
    kinds = {}
    attributable = []
    for error in tree.getroot().iter("error"):
        kind = error.findtext("kind")
        lost = int(error.findtext("xwhat/leakedbytes") or 0)
        total = kinds.setdefault(kind, [0, 0, 0, 0])
        total[0] += 1
        total[1] += lost
        if ours(error):
            total[2] += 1
            total[3] += lost
            attributable.append(error)
    return kinds, attributable


def describe(error):
    what = error.findtext("what") or error.findtext("xwhat/text") or ""
    stack = [f"      {fn} ({os.path.basename(obj)})" for obj, fn in frames(error)[:12]]
    return "\n".join([f"  {error.findtext('kind')}: {what}", *stack])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--modules", help="folder holding the built extension modules")
    parser.add_argument("--valgrind", default="valgrind")
    parser.add_argument("--keep", help="keep valgrind's XML report at this path")
    options = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        xml_path = options.keep or os.path.join(scratch, "valgrind.xml")
        try:
            done = run(options.modules, options.valgrind, xml_path)
        except FileNotFoundError:
            print(f"valgrind_check: {options.valgrind} not found", file=sys.stderr)
            return 2
        if "workload done" not in done.stdout or done.returncode not in (0, VALGRIND_ERRORS):
            print("valgrind_check: the workload did not run to its end", file=sys.stderr)
            print(done.stdout[-2000:], done.stderr[-4000:], sep="\n", file=sys.stderr)
            return 2
        kinds, attributable = summarise(xml_path)

    print("valgrind: short live sessions, an estimate, a search, simulations and the installer")
    print(f"  {'kind':<28}{'all':>8}{'bytes':>10}{'ours':>8}{'bytes':>10}")
    for kind in sorted(set(kinds) | {"Leak_DefinitelyLost", "InvalidRead", "InvalidWrite"}):
        count, lost, our_count, our_lost = kinds.get(kind, [0, 0, 0, 0])
        print(f"  {kind:<28}{count:>8}{lost:>10}{our_count:>8}{our_lost:>10}")
    definitely = kinds.get("Leak_DefinitelyLost", [0, 0, 0, 0])
    print(f"definitely lost: {definitely[1]} bytes in all, {definitely[3]} bytes attributable to our modules")
    print(f"invalid reads: {kinds.get('InvalidRead', [0, 0, 0, 0])[2]} ours, "
          f"invalid writes: {kinds.get('InvalidWrite', [0, 0, 0, 0])[2]} ours")
    for error in attributable:
        print(describe(error))
    return 1 if attributable else 0


if __name__ == "__main__":
    sys.exit(main())
