"""A host that misbehaves: operations that answer None, the wrong type or objects that refuse
to be tested; operations that mutate the lists they are handed; callbacks that rebind or delete
the module's names while a call is under way; file objects and helpers of the installer that
do the same. Whatever happens, the C++ module ends (or goes on) exactly as the model does."""

import builtins
import contextlib
import gc
import itertools
import os
import random
import sys
import types

import pytest

import Tesselon_installer
from support.differential import assert_same, fresh_model, run_call, side_by_side
from support.fakes import Always, Compute, FakeWheelmate, Host, LoggingRandom
from support.hostile_numbers import BoolRaises, EqRaises, IndexRaises, OrderRaises, Refusal, RoundRaises
from support.installer import printing

LOSS, WIN = 1, 2
STRATEGY_ARGS = ("Evo", "t-1", "EUR", 1, 100, 20, 50, 2, "player@example.com", "v1", True)
SIMULATOR_ARGS = (1, 100, 20, 50)
SEARCH_ARGS = ("Evo", "t-1", "EUR", 100, 20, 50)


class Untestable:
    """An answer with no truth value, like a many-valued array."""

    def __bool__(self):
        raise ValueError("the truth value of this answer is ambiguous")


class DiesLoudly:
    """An answer whose destructor raises: the interpreter reports it and goes on."""

    made = 0

    def __init__(self):
        DiesLoudly.made += 1

    def __del__(self):
        raise Refusal("a destructor failed")


@pytest.fixture(autouse=True)
def destructors(monkeypatch):
    """Once a test's runs are dropped, every answer that dies loudly has died, exactly once, and
    the failure of its destructor was reported, not raised into a caller."""
    reports = []
    monkeypatch.setattr(sys, "unraisablehook", lambda report: reports.append(type(report.exc_value)))
    DiesLoudly.made = 0
    yield
    if DiesLoudly.made:
        gc.collect()
    assert reports == [Refusal] * DiesLoudly.made


@contextlib.contextmanager
def namespace_kept(module):
    """Whatever callbacks bind, rebind or delete on `module` meanwhile, its namespace is given
    back as it was, in the same order (a name deleted and bound again would move to the end)."""
    saved = dict(vars(module))
    try:
        yield
    finally:
        namespace = vars(module)
        namespace.clear()
        namespace.update(saved)


def both(impl, ref, make, name, *args, seed=0, setup=None):
    """Runs `name` on the module and the model, each with the host `make(module)` builds (so a
    callback can reach the module it runs in) after `setup()`; asserts that they agree; answers
    the model's run."""
    outcomes = []
    for module in (impl, ref):
        if setup is not None:
            setup()
        with namespace_kept(module):
            outcomes.append(run_call(module, make(module), name, args, seed=seed))
    assert_same(*outcomes)
    return outcomes[1]


@pytest.fixture(scope="module")
def ref():
    """One copy of the model serves every case: each run gives its namespace back as it was."""
    return fresh_model()


def session_host(configure=None):
    """A short table with the real scanner; `configure(host, module)` misbehaves it."""
    def make(module):
        h = Host(history=(9, 22, 13, 16), upcoming=[LOSS, WIN, 4, WIN, WIN, 0, LOSS, WIN], budget=400)
        if configure is not None:
            configure(h, module)
        return h
    return make


def stand_in(h, name, answer):
    """A function of the host's that logs its call and answers `answer`."""
    def function(*args):
        h.log.record(name, args)
        return answer
    return function


# ---------------------------------------------------------------- answers of the wrong kind

ANSWERS = {
    "None": None, "str": "x", "empty list": [], "dict": {3: 1}, "huge int": 10 ** 400, "nan": float("nan"),
    "untestable": Untestable(), "bool raises": BoolRaises(2.0), "eq raises": EqRaises(2.0),
    "order raises": OrderRaises(2.0), "round raises": RoundRaises(2.0), "index raises": IndexRaises(),
    "dies loudly": None,  # a fresh DiesLoudly on every call: see `answering`
}
WHEELMATE_OPS = FakeWheelmate.OPERATIONS
CHART_OPS = ("LiveGraph", "live_graph.update_graph", "live_graph.keep_alive", "live_graph.run")


def answering(op, answer):
    """`op` answers `answer` on every call; "dies loudly" is a fresh such object each time."""
    script = Compute(lambda *args: DiesLoudly()) if answer == "dies loudly" else Always(ANSWERS[answer])

    def configure(h, module):
        if op == "LiveGraph":
            # The chart's class hands back an object of the host's choosing.
            def LiveGraph(*args):
                h.log.record("LiveGraph", args)
                return script("LiveGraph", args, {})
            h.live_graph.LiveGraph = LiveGraph
        elif op in CHART_OPS:
            h.live_graph.script(op, script)
        else:
            h.wheelmate.script(op, script)
    return configure


class TestAnswers:
    @pytest.mark.parametrize("answer", list(ANSWERS))
    @pytest.mark.parametrize("op", WHEELMATE_OPS + CHART_OPS)
    def test_a_live_session(self, impl, ref, op, answer):
        both(impl, ref, session_host(answering(op, answer)), "Tesselon_Strategy", *STRATEGY_ARGS)

    @pytest.mark.parametrize("answer", list(ANSWERS))
    @pytest.mark.parametrize("op", ["get_base_units", "is_there_a_difference", "result_check", "can_I_bet"])
    @pytest.mark.parametrize("casino", ["Evo", "Stake_us"])
    def test_the_scanner(self, impl, ref, op, answer, casino):
        both(impl, ref, session_host(answering(op, answer)), "scan_n_numbers",
             casino, "t-1", "EUR", 94, 100, "v1", 2, True)

    @pytest.mark.parametrize("answer", list(ANSWERS) + ["generator", "candidates raise"])
    def test_the_search(self, impl, ref, answer):
        def configure(h, module):
            if answer == "generator":
                h.wheelmate.script("get_base_units", Compute(lambda *a: (chip for chip in [1, 2.5])))
            elif answer == "candidates raise":
                h.wheelmate.script("get_base_units", [1, Untestable(), 2.5])
            else:
                answering("get_base_units", answer)(h, module)
            h.bind("random", LoggingRandom(h.log, [LOSS, WIN, WIN] * 20))
        both(impl, ref, session_host(configure), "Tesselon_Optimal_Base_Unit", *SEARCH_ARGS)

    @pytest.mark.parametrize("answer", [a for a in ANSWERS if a != "dies loudly"])
    def test_a_spin_of_the_wrong_kind(self, impl, ref, answer):
        """`random.randint` answers something that is not a roulette number."""
        def configure(h, module):
            spins = itertools.chain([WIN, LOSS], itertools.repeat(ANSWERS[answer]))

            def randint(a, b):
                h.log.record("random.randint", (a, b))
                return next(spins)
            h.bind("random", types.SimpleNamespace(randint=randint))
        both(impl, ref, session_host(configure), "Tesselon_Simulator", *SIMULATOR_ARGS)


# ---------------------------------------------------------------- lists mutated by the host

def mutating(op, mutate, argument=0):
    """`op` mutates its `argument`-th argument after logging the call."""
    def configure(h, module):
        target = h.live_graph if op.startswith("live_graph.") else h.wheelmate
        name = op.split(".")[-1]

        def answer(*args):
            mutate(args[argument])
            return {"find_best_combination": {1: 1}, "get_base_units": [0.5, 1]}.get(name)
        target.script(name, Compute(answer))
    return configure


LIST_MUTATIONS = {
    "cleared": list.clear,
    "junk appended": lambda values: values.extend([None, "junk", float("nan")]),
    "replaced": lambda values: values.__setitem__(slice(None), [Untestable()] * 3),
    "sorted": lambda values: values.sort(key=repr),
}


class TestMutatedLists:
    @pytest.mark.parametrize("mutation", list(LIST_MUTATIONS))
    @pytest.mark.parametrize("op, argument", [
        ("live_graph.update_graph", 1), ("live_graph.update_graph", 2), ("save_balance", 0), ("save_data", 0)])
    def test_the_session_lists(self, impl, ref, op, argument, mutation):
        both(impl, ref, session_host(mutating(op, LIST_MUTATIONS[mutation], argument)), "Tesselon_Strategy",
             *STRATEGY_ARGS)

    @pytest.mark.parametrize("grow", [True, False])
    def test_a_composition_changed_while_it_is_clicked(self, impl, ref, grow):
        def configure(h, module):
            composition = {1: 1, 0.5: 1}
            h.wheelmate.script("find_best_combination", composition)
            h.wheelmate.script("click_at_base_unit", Compute(
                lambda *a: composition.update({len(composition): 0}) if grow else composition.pop(0.5, None)))
        both(impl, ref, session_host(configure), "Tesselon_Strategy", *STRATEGY_ARGS)

    def test_a_chip_list_emptied_by_the_chip_click(self, impl, ref):
        def configure(h, module):
            chips = [0.5, 1]
            h.wheelmate.script("get_base_units", chips)
            h.wheelmate.script("click_at_base_unit", Compute(lambda *a: chips.clear()))
        both(impl, ref, session_host(configure), "scan_n_numbers", "Evo", "t-1", "EUR", 94, 100, "v1", 3, False)

    @pytest.mark.parametrize("change", ["cleared", "grown", "shrunk"])
    def test_candidates_changed_while_they_are_compared(self, impl, ref, change):
        chips = []

        class Chip(float):
            def __le__(self, other):
                if change == "cleared":
                    chips.clear()
                elif change == "grown" and len(chips) < 6:
                    chips.append(Chip(len(chips)))
                elif change == "shrunk" and chips:
                    chips.pop()
                return float(self) <= other

        def configure(h, module):
            chips[:] = [Chip(1), Chip(2.5), Chip(5)]
            h.wheelmate.script("get_base_units", chips)
            h.bind("random", LoggingRandom(h.log, [LOSS, WIN, WIN] * 2000))
        both(impl, ref, session_host(configure), "Tesselon_Optimal_Base_Unit", *SEARCH_ARGS)


# ---------------------------------------------------------------- names rebound by callbacks

def other_wheelmate(h):
    other = FakeWheelmate(h.log, history=[13, 16, 9], upcoming=[WIN, WIN, LOSS, WIN] * 3)
    other._prefix = "Other."
    return other


def rebinding(op, on_call, action):
    """The `on_call`-th call of Wheelmate.`op` runs `action(host, module)` first, then the
    operation goes on as usual."""
    def configure(h, module):
        calls = itertools.count(1)
        operation = getattr(h.wheelmate, op)

        def misbehaving(*args):
            if next(calls) == on_call:
                action(h, module)
            return operation(*args)
        setattr(h.wheelmate, op, misbehaving)
    return configure


REBINDINGS = {
    "Wheelmate replaced": lambda h, m: setattr(m, "Wheelmate", other_wheelmate(h)),
    "Wheelmate deleted": lambda h, m: delattr(m, "Wheelmate"),
    "time deleted": lambda h, m: delattr(m, "time"),
    "Live_Graph deleted": lambda h, m: delattr(m, "Live_Graph"),
    "datetime deleted": lambda h, m: delattr(m, "datetime"),
    "round replaced": lambda h, m: setattr(m, "round", lambda x, n=None: builtins.round(x, 1)),
    "round deleted (the builtin serves)": lambda h, m: delattr(m, "round"),
    "scanner replaced": lambda h, m: setattr(m, "scan_n_numbers", h.recorder("scan_n_numbers")),
    "scanner deleted": lambda h, m: delattr(m, "scan_n_numbers"),
    "int replaced": lambda h, m: setattr(m, "int", stand_in(h, "int", 7)),
    "min replaced": lambda h, m: setattr(m, "min", stand_in(h, "min", 1)),
    "range replaced": lambda h, m: setattr(m, "range", stand_in(h, "range", [1])),
}


class TestRebinding:
    @pytest.mark.parametrize("action", list(REBINDINGS))
    @pytest.mark.parametrize("op, on_call", [
        ("can_I_bet", 2), ("result_check", 3), ("click_at_base_unit", 1), ("save_balance", 1),
        ("format_time", 1), ("click_at_undo", 1)])
    def test_during_a_live_session(self, impl, ref, op, on_call, action):
        both(impl, ref, session_host(rebinding(op, on_call, REBINDINGS[action])), "Tesselon_Strategy",
             *STRATEGY_ARGS)

    @pytest.mark.parametrize("action", ["random replaced", "random deleted", "round replaced"])
    @pytest.mark.parametrize("after", [1, 5])
    def test_during_a_simulation(self, impl, ref, action, after):
        def configure(h, module):
            spins = itertools.count(1)

            def randint(a, b):
                h.log.record("random.randint", (a, b))
                if next(spins) == after:
                    if action == "random replaced":
                        module.random = LoggingRandom(h.log, [LOSS, WIN, WIN] * 30, seed=5)
                    elif action == "random deleted":
                        del module.random
                    else:
                        module.round = lambda x, n=None: builtins.round(x, 1)
                return random.randint(a, b)
            h.bind("random", types.SimpleNamespace(randint=randint))
        for seed in range(3):
            both(impl, ref, session_host(configure), "Tesselon_Simulator", *SIMULATOR_ARGS, seed=seed)

    @pytest.mark.parametrize("to", ["own simulator", "stand-in", "deleted"])
    def test_the_estimate_s_simulator_rebound_by_a_session(self, impl, ref, to):
        def configure(h, module):
            own = module.Tesselon_Simulator
            sessions = itertools.count(1)

            def first_sessions(*args):
                h.log.record("stand-in", args)
                if next(sessions) == 3:
                    if to == "own simulator":
                        module.Tesselon_Simulator = own
                    elif to == "stand-in":
                        module.Tesselon_Simulator = lambda *a: "yes"
                    else:
                        del module.Tesselon_Simulator
                return "no"
            h.bind("Tesselon_Simulator", first_sessions)
        both(impl, ref, session_host(configure), "Tesselon_Percentage", 2, 50, 10, 25, seed=4)

    @pytest.mark.parametrize("what", ["simulator replaced", "simulator deleted", "random replaced",
                                      "Wheelmate deleted"])
    def test_names_rebound_by_get_base_units(self, impl, ref, what):
        def configure(h, module):
            own = module.Tesselon_Simulator

            def get_base_units(*args):
                h.log.record("get_base_units", args)
                if what == "simulator replaced":
                    module.Tesselon_Simulator = h.recorder("Tesselon_Simulator", "yes")
                elif what == "simulator deleted":
                    del module.Tesselon_Simulator
                elif what == "random replaced":
                    module.random = LoggingRandom(h.log, [LOSS, WIN, WIN] * 100, seed=3)
                else:
                    del module.Wheelmate
                return [0.5, 1]
            h.wheelmate.get_base_units = get_base_units
            h.bind("Tesselon_Simulator", own)
            # A few spins only: the estimates end soon, alike, however far they got.
            h.bind("random", LoggingRandom(h.log, [LOSS, WIN, WIN] * 100))
        both(impl, ref, session_host(configure), "Tesselon_Optimal_Base_Unit", *SEARCH_ARGS, seed=9)

    def test_a_truth_test_that_rebinds_the_host(self, impl, ref):
        class Sneaky:
            def __init__(self, h, module):
                self.h, self.module = h, module

            def __bool__(self):
                self.module.Wheelmate = other_wheelmate(self.h)
                return True

        def configure(h, module):
            h.wheelmate.script("can_I_bet", Compute(lambda *a: Sneaky(h, module)))
        both(impl, ref, session_host(configure), "Tesselon_Strategy", *STRATEGY_ARGS)


# ---------------------------------------------------------------- the settings reader's helpers

def raises(error):
    """A callable that raises `error`, whatever it is given."""
    def fail(*args, **kwargs):
        raise error
    return fail


class Opened:
    """What a host's `open` hands back: a context manager whose parts behave as told."""

    def __init__(self, exit=None, close=None, content='{"wait": 2}'):
        self._exit, self._close, self._content = exit, close, content

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return self._exit(*exc) if self._exit else None

    def close(self):
        return self._close() if self._close else None

    def read(self, *args):
        return self._content


def strange_os(**changes):
    """The module's `os` with some of the functions the settings reader uses replaced."""
    def make(module):
        functions = dict(getenv=module.os.getenv, path=module.os.path, makedirs=module.os.makedirs,
                         stat=module.os.stat)
        functions.update(changes)
        return types.SimpleNamespace(**functions)
    return make


SETTINGS_HELPERS = {
    "open raises": ("open", lambda m: raises(PermissionError(13, "Permission denied"))),
    "open answers None": ("open", lambda m: lambda *a: None),
    # A document that does not decode, so that the exit sees the decoder's error.
    "exit swallows the error": ("open", lambda m: lambda *a: Opened(exit=lambda *exc: True, content="{")),
    "exit raises": ("open", lambda m: lambda *a: Opened(exit=raises(OSError("exit failed")))),
    "exit answers an untestable": ("open", lambda m: lambda *a: Opened(exit=lambda *exc: Untestable(),
                                                                       content="{")),
    "close raises": ("open", lambda m: lambda *a: Opened(close=raises(OSError("close failed")))),
    "stat raises": ("os", strange_os(stat=raises(OSError("stat failed")))),
    "stat answers None": ("os", strange_os(stat=lambda p: None)),
    "size untestable": ("os", strange_os(stat=lambda p: types.SimpleNamespace(st_size=Untestable()))),
    "size refuses equality": ("os", strange_os(stat=lambda p: types.SimpleNamespace(st_size=EqRaises(3.0)))),
    "makedirs raises": ("os", strange_os(makedirs=raises(PermissionError(13, "Permission denied")))),
    "getenv answers a number": ("os", strange_os(getenv=lambda name: 7)),
    "load raises": ("json", lambda m: types.SimpleNamespace(load=raises(ValueError("bad document")))),
    # Nothing is ever decoded: the poll sleeps and reads again until the host's budget ends it.
    "load answers None": ("json", lambda m: types.SimpleNamespace(load=lambda f: None)),
    "load answers a list": ("json", lambda m: types.SimpleNamespace(load=lambda f: [])),
    "wait untestable": ("json", lambda m: types.SimpleNamespace(load=lambda f: {"wait": Untestable()})),
    "wait refuses equality": ("json", lambda m: types.SimpleNamespace(load=lambda f: {"wait": EqRaises(2.0)})),
    "wait no index": ("json", lambda m: types.SimpleNamespace(load=lambda f: {"wait": IndexRaises()})),
}


class TestSettingsHelpers:
    """`open`, `os` and `json` in the namespace answer strangely while the wait count is read."""

    @pytest.fixture
    def settings_file(self, tmp_path, monkeypatch):
        """Fills the settings file afresh, for each run."""
        monkeypatch.setenv("APPDATA", str(tmp_path))
        path = tmp_path / "Parlaywise_Roulette" / "form_data.txt"
        path.parent.mkdir()
        return lambda: path.write_text('{"wait": 2}')

    @pytest.mark.parametrize("helper", list(SETTINGS_HELPERS))
    def test_a_strange_helper(self, impl, ref, settings_file, helper):
        name, make = SETTINGS_HELPERS[helper]

        def configure(h, module):
            h.bind(name, make(module))
        both(impl, ref, session_host(configure), "Tesselon_Strategy", *STRATEGY_ARGS[:7], 0, *STRATEGY_ARGS[8:],
             setup=settings_file)


# ---------------------------------------------------------------- the installer's helpers

class Lines(list):
    """What a misbehaving `readlines` hands back."""


def opening(readlines=None, exit=None, writelines=None):
    """An `open` whose file objects behave as told, reading and writing the real file otherwise."""
    real = open

    class File:
        def __init__(self, *args):
            self.file = real(*args)

        def __enter__(self):
            return self

        def __exit__(self, *exc):
            self.file.close()
            return exit(*exc) if exit else None

        def readlines(self):
            lines = self.file.readlines()
            return readlines(lines) if readlines else lines

        def writelines(self, lines):
            return writelines(self.file, lines) if writelines else self.file.writelines(lines)

        def read(self):
            return self.file.read()
    return File


def generator_failing_midway(lines):
    yield lines[0]
    raise OSError(5, "Input/output error")


class TextLine(str):
    """A line of a text type of the host's own."""


FILE_BEHAVIOURS = {
    "readlines None": dict(readlines=lambda lines: None),
    "readlines int": dict(readlines=lambda lines: 7),
    "readlines ints": dict(readlines=lambda lines: [1, 2, 3]),
    "readlines bytes": dict(readlines=lambda lines: [text.encode() for text in lines]),
    "readlines str subclass": dict(readlines=lambda lines: Lines(TextLine(text) for text in lines)),
    "readlines generator failing": dict(readlines=generator_failing_midway),
    "readlines untestable": dict(readlines=lambda lines: [Untestable()]),
    "exit raises": dict(exit=lambda *exc: (_ for _ in ()).throw(OSError("exit failed"))),
    "exit untestable": dict(exit=lambda *exc: Untestable() if exc[0] else None),
    "writelines mutates": dict(writelines=lambda f, lines: (f.writelines(lines), lines.clear(), lines.append(5))),
    "writelines consumes half": dict(writelines=lambda f, lines: f.writelines(lines[:1])),
    "writelines answers junk": dict(writelines=lambda f, lines: (f.writelines(lines), Untestable())[1]),
}


def installer_run(module, folder, name, args, prepare):
    """`name(page, *args)` on a fresh page after `prepare(module)` has bound what it misbehaves
    with; answers what was printed, raised and left in the folder. The namespace is given back."""
    page = folder / "page.html"
    page.write_text("a\n<div MARK {\n}\n</div>\nb\nc\nd\n")
    error = None
    with namespace_kept(module), printing(module) as lines:
        prepare(module)
        try:
            getattr(module, name)(str(page), *args)
        except Exception as e:  # compared between the module and the model
            error = (type(e), str(e))
    return lines, error, page.read_bytes(), sorted(p.name for p in folder.iterdir())


class TestInstallerHelpers:
    @pytest.mark.parametrize("behaviour", list(FILE_BEHAVIOURS))
    @pytest.mark.parametrize("name, args", [
        ("add_code_after_line", ("\nX\n", "MARK")), ("add_code_after_two_lines", ("X\n", "MARK")),
        ("add_code_after_three_lines", ("X\n", "MARK")), ("delete_blocks_from_html_file", (["MARK"],)),
        ("delete_blocks_from_js_file", (["MARK"],))])
    def test_file_objects(self, installer_model, tmp_path, name, args, behaviour):
        def run(module):
            module.open = opening(**FILE_BEHAVIOURS[behaviour])
        assert installer_run(Tesselon_installer, tmp_path, name, args, run) == installer_run(
            installer_model, tmp_path, name, args, run)

    @pytest.mark.parametrize("name, args", [("add_code_after_line", ("\nX\n", "MARK")),
                                            ("delete_blocks_from_js_file", (["MARK"],))])
    @pytest.mark.parametrize("rebind", ["os deleted", "os without path", "os without chmod", "open deleted"])
    def test_names_rebound_while_the_file_is_read(self, installer_model, tmp_path, name, args, rebind):
        def run(module):
            def readlines(lines):
                if rebind == "os deleted":
                    del module.os
                elif rebind == "os without path":
                    module.os = types.SimpleNamespace()
                elif rebind == "os without chmod":
                    module.os = types.SimpleNamespace(**{n: getattr(os, n) for n in ("path", "fsdecode", "stat",
                                                                                    "remove", "replace")})
                else:
                    del module.open
                return lines
            module.open = opening(readlines=readlines)
        assert installer_run(Tesselon_installer, tmp_path, name, args, run) == installer_run(
            installer_model, tmp_path, name, args, run)


# ---------------------------------------------------------------- the generator's own helpers

class TestGeneratorHelpers:
    """The host replaces a helper that `random.randint` relies on (here the index conversion of
    `randrange`, looked up in the random module's globals at each call), so that randint(0, 36)
    answers numbers past the wheel's 36. A Python session sees every one of them as a loss."""

    @pytest.fixture
    def shifted_wheel(self, monkeypatch):
        index = random._index
        monkeypatch.setattr(random, "_index", lambda value: index(value) + 500)

    def test_a_single_session(self, tmp_path):
        shifted = "index = random._index\nrandom._index = lambda value: index(value) + 500"
        out = side_by_side(tmp_path, "Tesselon_Simulator", SIMULATOR_ARGS, after_import=shifted)
        assert out["native"] == out["model"]

    def test_an_estimate(self, impl, ref, shifted_wheel):
        both(impl, ref, session_host(), "Tesselon_Percentage", *SIMULATOR_ARGS, seed=1)


@pytest.mark.parametrize("function", ["Tesselon_Simulator", "Tesselon_Percentage"])
@pytest.mark.slow
def test_a_round_put_in_builtins_before_the_import_is_the_hosts(tmp_path, function):
    # Rounding to tenths changes a 0.35 chip's corner shares: the session must be the host's.
    to_tenths = ("original = builtins.round\n"
                 "builtins.round = lambda x, n=None: original(x) if n is None else original(x, 1)")
    out = side_by_side(tmp_path, function, (0.35, 100, 20, 50), before_import=to_tenths)
    assert out["native"] == out["model"]
