"""Bad input to every entry point of both modules: each parameter in turn receives each value of
one catalogue (wrong types, None, NaN and infinities, huge ints, bools, strings holding numbers,
containers, numbers whose truth, equality, order, index or rounding raises), the other arguments
being good. The C++ module must answer exactly as the model does: the same result or the same
exception (type, text and args), the same host calls, the same generator state."""

import itertools
import json
import os
import textwrap
from decimal import Decimal
from fractions import Fraction

import pytest

import Tesselon_installer
from support import ROOT
from support import children
from support.differential import differential, fresh_model
from support.fakes import Host, LoggingRandom
from support.hostile_numbers import BoolRaises, EqRaises, IndexRaises, OrderRaises, RoundRaises
from support.installer import printing


@pytest.fixture(scope="module")
def ref():
    """One copy of the model serves every case: each run gives back whatever it rebound."""
    return fresh_model()


# One object per entry, shared by the two runs of a case, so reprs holding addresses agree.
CATALOGUE = {
    "None": None,
    "True": True,
    "False": False,
    "nan": float("nan"),
    "inf": float("inf"),
    "-inf": float("-inf"),
    "-0.0": -0.0,
    "10**400": 10 ** 400,
    "-10**400": -(10 ** 400),
    "2**63": 2 ** 63,
    "-1": -1,
    "str 1": "1",
    "str 1.5": "1.5",
    "str nan": "nan",
    "bytes 1": b"1",
    "list": [1],
    "tuple": (1,),
    "dict": {"wait": 1},
    "complex": complex(1, 0),
    "object": object(),
    "Decimal NaN": Decimal("NaN"),
    "Decimal sNaN": Decimal("sNaN"),
    "Decimal -Infinity": Decimal("-Infinity"),
    "Fraction 1/3": Fraction(1, 3),
    "bool raises": BoolRaises(1.0),
    "eq raises": EqRaises(1.0),
    "order raises": OrderRaises(1.0),
    "round raises": RoundRaises(1.0),
    "index raises": IndexRaises(),
}
# A bool is a file descriptor to `open` and `os.stat` (True is standard output): those cases run
# in a child process of their own (see test_a_bool_as_file_path_is_a_descriptor_alike).
FILE_DESCRIPTORS = {"True", "False"}
# Finite but so large that a simulated session never ends, for the model as for the module;
# played only against a bounded script of spins.
ENDLESS = {("max_loss", "10**400"), ("max_loss", "2**63")}

LOSS, WIN = 1, 2
SPINS = [LOSS, WIN, 4, WIN, WIN, 0, LOSS, WIN]


def cases(params, exclude=frozenset()):
    return [pytest.param(p, k, id=f"{p}={k}") for p in params for k in CATALOGUE if k not in exclude]


def with_bad(good, param, key):
    """The good arguments with one of them replaced by the catalogue's value."""
    args = dict(good)
    args[param] = CATALOGUE[key]
    return args


# ---------------------------------------------------------------- the strategy module

SCAN_GOOD = dict(casino="Evo", table="t-1", currency="EUR", balance=94, initial_balance=100, version="v1",
                 scan_times=2, just_start=True)
STRATEGY_GOOD = dict(casino="Evo", table="t-1", currency="EUR", base_unit=1, initial_balance=100, goal=20,
                     max_loss=50, number=2, to_addr="player@example.com", version="v1", liveStats=True)
SIMULATOR_GOOD = dict(base_unit=1, initial_balance=100, goal=20, max_loss=50)
SEARCH_GOOD = dict(casino="Evo", table="t-1", currency="EUR", initial_balance=100, goal=20, max_loss=50)


def table(budget=3000):
    """A short table: a few spins, then ScriptExhausted; at most `budget` host calls."""
    def make():
        return Host(history=(9, 22, 13, 16), upcoming=SPINS, budget=budget)
    return make


def bounded_spins(make=table()):
    """The same host with a `random` that has only a few spins to give."""
    def bounded():
        h = make()
        h.bind("random", LoggingRandom(h.log, SPINS * 4))
        return h
    return bounded


def stand_in_simulator():
    """Sessions answered by a stand-in, so an estimate costs no spins: "yes" to one session in
    three. It logs the arguments of the first session of each estimate only, since the 999
    after it get the very same objects."""
    def make():
        h = table()()
        answers = itertools.cycle(["yes", "no", "no"])
        sessions = itertools.count()

        def Tesselon_Simulator(*args, **kwargs):
            if next(sessions) % 1000 == 0:
                h.log.record("Tesselon_Simulator", args, kwargs)
            return next(answers)
        h.bind("Tesselon_Simulator", Tesselon_Simulator)
        return h
    return make


@pytest.fixture
def settings_file(tmp_path, monkeypatch):
    """A settings file holding a wait count, for the values that equal 0 and so read it."""
    monkeypatch.setenv("APPDATA", str(tmp_path))
    path = tmp_path / "Parlaywise_Roulette" / "form_data.txt"
    path.parent.mkdir()

    def fill():
        path.write_text('{"wait": 1}')
    return fill


class TestStrategyModule:
    @pytest.mark.parametrize("param, key", cases(["file_path"], exclude=FILE_DESCRIPTORS))
    def test_read_data_from_file(self, impl, ref, param, key):
        differential(impl, ref, table(), "read_data_from_file", **with_bad({"file_path": "settings.json"}, param, key))

    @pytest.mark.parametrize("param, key", cases(["data"]))
    def test_process_data(self, impl, ref, param, key):
        differential(impl, ref, table(), "process_data", **with_bad({"data": {}}, param, key))

    @pytest.mark.parametrize("param, key", cases(SCAN_GOOD))
    def test_scan_n_numbers(self, impl, ref, param, key):
        for casino in ("Evo", "Stake_us"):
            good = dict(SCAN_GOOD, casino=casino)
            differential(impl, ref, table(), "scan_n_numbers", **with_bad(good, param, key))

    @pytest.mark.parametrize("param, key", cases(STRATEGY_GOOD))
    def test_Tesselon_Strategy(self, impl, ref, settings_file, param, key):
        differential(impl, ref, table(), "Tesselon_Strategy", **with_bad(STRATEGY_GOOD, param, key),
                     setup=settings_file)

    @pytest.mark.parametrize("param, key", cases(SIMULATOR_GOOD))
    def test_Tesselon_Simulator(self, impl, ref, param, key):
        args = with_bad(SIMULATOR_GOOD, param, key)
        differential(impl, ref, bounded_spins(), "Tesselon_Simulator", **args)
        if (param, key) not in ENDLESS:
            # The interpreter's own generator, which the native engine may mirror.
            for seed in range(3):
                differential(impl, ref, table(), "Tesselon_Simulator", **args, seed=seed)

    @pytest.mark.parametrize("param, key", cases(SIMULATOR_GOOD))
    @pytest.mark.parametrize("sessions", [bounded_spins, stand_in_simulator], ids=["spins", "stand-in"])
    def test_Tesselon_Percentage(self, impl, ref, param, key, sessions):
        differential(impl, ref, sessions(), "Tesselon_Percentage", **with_bad(SIMULATOR_GOOD, param, key))

    @pytest.mark.parametrize("param, key", cases(SEARCH_GOOD))
    @pytest.mark.parametrize("sessions", [bounded_spins, stand_in_simulator], ids=["spins", "stand-in"])
    def test_Tesselon_Optimal_Base_Unit(self, impl, ref, param, key, sessions):
        def make():
            h = sessions()()
            h.wheelmate.script("get_base_units", [0.5, 1, 2.5])
            return h
        differential(impl, ref, make, "Tesselon_Optimal_Base_Unit", **with_bad(SEARCH_GOOD, param, key))

    @pytest.mark.parametrize("key", list(CATALOGUE))
    def test_a_chip_value_offered_by_the_host(self, impl, ref, key):
        """The search's candidates come from the host: each bad value among good ones."""
        def make():
            h = stand_in_simulator()()
            h.wheelmate.script("get_base_units", [1, CATALOGUE[key], 2.5])
            return h
        differential(impl, ref, make, "Tesselon_Optimal_Base_Unit", **SEARCH_GOOD)


# ---------------------------------------------------------------- the installer module

INSERTIONS = ["add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"]
REMOVALS = ["delete_blocks_from_html_file", "delete_blocks_from_js_file"]
PAGE = "<div id='ad'>\n  MARK {\n  }\n</div>\nlast\n"


def installer_outcome(module, name, page, args):
    """Runs one function on a fresh copy of the page; answers what it printed, raised and left."""
    page.write_text(PAGE)
    error = None
    with printing(module) as lines:
        try:
            getattr(module, name)(**args)
        except Exception as e:  # compared between the module and the model
            error = (type(e), str(e), repr(e.args))
    return lines, error, page.read_bytes(), sorted(os.listdir(page.parent))


def installer_case(installer_model, tmp_path, name, args):
    page = tmp_path / "page.html"
    args = {k: (str(page) if v is PAGE_PATH else v) for k, v in args.items()}
    module = installer_outcome(Tesselon_installer, name, page, args)
    assert module == installer_outcome(installer_model, name, page, args)


PAGE_PATH = object()  # stands for the path of the test's page
INSERTION_GOOD = dict(file_path=PAGE_PATH, code_to_add="\nX\n", target_line="MARK")
REMOVAL_GOOD = dict(file_path=PAGE_PATH, start_markers=["MARK"])


class TestInstallerModule:
    @pytest.mark.parametrize("name", INSERTIONS)
    @pytest.mark.parametrize("param, key", cases(INSERTION_GOOD, exclude=FILE_DESCRIPTORS))
    def test_insertion(self, installer_model, tmp_path, name, param, key):
        installer_case(installer_model, tmp_path, name, with_bad(INSERTION_GOOD, param, key))

    @pytest.mark.parametrize("name", INSERTIONS)
    @pytest.mark.parametrize("key", sorted(FILE_DESCRIPTORS))
    def test_insertion_with_a_bool_as_text(self, installer_model, tmp_path, name, key):
        for param in ("code_to_add", "target_line"):
            installer_case(installer_model, tmp_path, name, with_bad(INSERTION_GOOD, param, key))

    @pytest.mark.parametrize("name", REMOVALS)
    @pytest.mark.parametrize("param, key", cases(REMOVAL_GOOD, exclude=FILE_DESCRIPTORS))
    def test_removal(self, installer_model, tmp_path, name, param, key):
        installer_case(installer_model, tmp_path, name, with_bad(REMOVAL_GOOD, param, key))

    @pytest.mark.parametrize("name", REMOVALS)
    @pytest.mark.parametrize("key", sorted(FILE_DESCRIPTORS))
    def test_removal_with_a_bool_as_markers(self, installer_model, tmp_path, name, key):
        installer_case(installer_model, tmp_path, name, with_bad(REMOVAL_GOOD, "start_markers", key))


# ---------------------------------------------------------------- bools as file paths

# Each call gets fresh files as its standard input and output (descriptors 0 and 1), which a
# bool names; what it answered, and what it left in them, goes to standard error.
FD_SCRIPT = """
import contextlib, json, os, sys
sys.path[:0] = {path!r}
with contextlib.redirect_stdout(sys.stderr):
    {imports}
results = []
for name, args in {calls!r}:
    for fd, content in ((0, "{{\\"wait\\": 1}}\\nMARK\\n"), (1, "MARK {{\\n}}\\n")):
        with open(f"fd{{fd}}.txt", "w") as f:
            f.write(content)
        os.dup2(os.open(f"fd{{fd}}.txt", os.O_RDWR), fd)
    printed = []
    module = strategy if name in ("read_data_from_file",) else installer
    module.print = lambda *a, **k: printed.append(" ".join(map(str, a)))
    try:
        answer = repr(getattr(module, name)(*args))
    except Exception as e:
        answer = f"{{type(e).__name__}}: {{e}}"
    del module.print
    left = [open(f"fd{{fd}}.txt").read() for fd in (0, 1)]
    results.append([name, answer, printed, left])
sys.stderr.write("RESULTS " + json.dumps(results) + "\\n")
"""


def fd_results(tmp_path, implementation):
    folder = tmp_path / implementation
    folder.mkdir()
    if implementation == "module":
        imports = "import Tesselon as strategy, Tesselon_installer as installer"
        path = [os.path.dirname(Tesselon_installer.__file__), str(ROOT / "hostsim")]
    else:
        imports = ("import installer_model as installer; from model import load_model; strategy = load_model()")
        path = [str(ROOT / "tests" / "model"), str(ROOT / "tests"), str(ROOT / "hostsim")]
    calls = [(name, [flag, *rest]) for flag in (True, False) for name, rest in [
        ("read_data_from_file", []), *[(n, ["\nX\n", "MARK"]) for n in INSERTIONS],
        *[(n, [["MARK"]]) for n in REMOVALS]]]
    script = folder / "script.py"
    script.write_text(textwrap.dedent(FD_SCRIPT).format(path=path, imports=imports, calls=calls))
    done = children.python(str(script), cwd=folder)
    (line,) = [out for out in done.stderr.splitlines() if out.startswith("RESULTS ")]
    return json.loads(line[len("RESULTS "):])


def test_a_bool_as_file_path_is_a_descriptor_alike(tmp_path):
    """`open(True)` is standard output to the interpreter: both read (or fail to read) that
    descriptor and close it alike, and neither writes a byte into it."""
    module, model = fd_results(tmp_path, "module"), fd_results(tmp_path, "model")
    assert module == model
    assert len(module) == 12
    assert all(left == ['{"wait": 1}\nMARK\n', "MARK {\n}\n"] for *_, left in module)
