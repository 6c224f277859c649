"""The module as the host's interpreter sees it: import, namespace, calls, failures."""
import inspect
import os
import textwrap
import types

import pytest

import Tesselon
from support import HOSTSIM
from support import children

ENTRY_POINTS = {
    "read_data_from_file": ["file_path"],
    "process_data": ["data"],
    "scan_n_numbers": ["casino", "table", "currency", "balance", "initial_balance", "version", "scan_times",
                       "just_start"],
    "Tesselon_Strategy": ["casino", "table", "currency", "base_unit", "initial_balance", "goal", "max_loss",
                          "number", "to_addr", "version", "liveStats"],
    "Tesselon_Simulator": ["base_unit", "initial_balance", "goal", "max_loss"],
    "Tesselon_Percentage": ["base_unit", "initial_balance", "goal", "max_loss"],
    "Tesselon_Optimal_Base_Unit": ["casino", "table", "currency", "initial_balance", "goal", "max_loss"],
}
IMPORTED = ["Wheelmate", "time", "random", "Live_Graph", "os", "json", "datetime"]
# Bound after the functions: the package's version.
VERSIONED = ["__version__"]
STANDARD = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__", "__builtins__"}


def run_python(code, tmp_path, path=(str(HOSTSIM),)):
    """Runs `code` in a fresh interpreter; the host modules come from `path`."""
    script = tmp_path / "script.py"
    script.write_text(textwrap.dedent(code))
    return children.python(str(script), env=children.environment([*path, *children.MODULES]), cwd=tmp_path).stdout


def test_namespace_holds_exactly_the_modules_then_the_functions_in_order():
    names = [n for n in vars(Tesselon) if n not in STANDARD]
    assert names == IMPORTED + list(ENTRY_POINTS) + VERSIONED
    import datetime
    import json
    import random
    import time
    assert Tesselon.datetime is datetime.datetime
    assert (Tesselon.json, Tesselon.random, Tesselon.time, Tesselon.os) == (json, random, time, os)
    assert isinstance(Tesselon.Wheelmate, types.ModuleType) and Tesselon.Wheelmate.__name__ == "Wheelmate"


@pytest.mark.parametrize("name", list(ENTRY_POINTS))
def test_functions_carry_their_names_and_parameters(name):
    function = getattr(Tesselon, name)
    assert function.__name__ == function.__qualname__ == name
    parameters = inspect.signature(function).parameters.values()
    assert [p.name for p in parameters] == ENTRY_POINTS[name]
    assert {p.kind for p in parameters} == {inspect.Parameter.POSITIONAL_OR_KEYWORD}
    assert all(p.default is inspect.Parameter.empty for p in parameters)


@pytest.mark.parametrize("args, kwargs, message", [
    ((1, 2, 3), {}, "Tesselon_Simulator() takes exactly 4 positional arguments (3 given)"),
    ((1, 2, 3, 4, 5), {}, "Tesselon_Simulator() takes exactly 4 positional arguments (5 given)"),
    ((1, 2, 3, 4, 5), {"goal": 1}, "Tesselon_Simulator() takes exactly 4 positional arguments (5 given)"),
    ((1, 2), {"goal": 3}, "Tesselon_Simulator() missing 1 required positional argument: 'max_loss'"),
    ((), {"goal": 3}, "Tesselon_Simulator() missing 3 required positional arguments: 'base_unit', "
                      "'initial_balance', and 'max_loss'"),
    ((1, 2, 3, 4), {"stake": 3}, "Tesselon_Simulator() got an unexpected keyword argument 'stake'"),
    ((1, 2, 3), {"base_unit": 1}, "Tesselon_Simulator() got multiple values for argument 'base_unit'"),
    ((1,), {"base_unit": 1, "initial_balance": 2, "goal": 3, "max_loss": 4},
     "Tesselon_Simulator() got multiple values for argument 'base_unit'"),
    ((), {1: 2}, "keywords must be strings"),
])
def test_a_wrong_call_raises_the_usual_type_error_before_the_body_runs(monkeypatch, args, kwargs, message):
    def never(*a):
        raise AssertionError("the body ran")
    monkeypatch.setattr(Tesselon, "random", types.SimpleNamespace(randint=never))
    with pytest.raises(TypeError) as caught:
        Tesselon.Tesselon_Simulator(*args, **kwargs)
    assert message in str(caught.value)


def test_scan_n_numbers_counts_its_eight_positional_arguments():
    with pytest.raises(TypeError, match=r"takes exactly 8 positional arguments \(7 given\)"):
        Tesselon.scan_n_numbers("c", "t", "EUR", 100, 100, 1, 0)


def test_parameters_bind_by_keyword_in_any_order(monkeypatch):
    spins = []
    monkeypatch.setattr(Tesselon, "random", types.SimpleNamespace(randint=lambda a, b: spins.append((a, b)) or 2))
    # A stop-loss below the first stake: no spin, the answer depends on the goal alone.
    assert Tesselon.Tesselon_Simulator(max_loss=5, goal=0, initial_balance=100, base_unit=1) == "yes"
    assert Tesselon.Tesselon_Simulator(1, 100, max_loss=5, goal=1) == "no"
    assert spins == []


def test_names_are_resolved_in_the_namespace_at_each_call(monkeypatch):
    calls = []

    class Host(types.ModuleType):
        def get_base_units(self, *args):
            calls.append(args)
            return [1000]
    monkeypatch.setattr(Tesselon, "Wheelmate", Host("Wheelmate"))
    monkeypatch.setattr(Tesselon, "print", lambda *a: calls.append(a), raising=False)
    assert Tesselon.Tesselon_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 50) == (1000, 0.0)
    assert calls == [("Please wait while calculating the optimal base unit ...",), ("c", "t", "EUR")]

    monkeypatch.delattr(Tesselon, "random")
    with pytest.raises(NameError, match=r"^name 'random' is not defined$"):
        Tesselon.Tesselon_Simulator(1, 100, 20, 50)


def test_a_host_error_reaches_the_caller_as_the_same_object_with_our_frame(monkeypatch):
    error = LookupError("table gone")

    def get_base_units(*args):
        raise error
    monkeypatch.setattr(Tesselon, "Wheelmate", types.SimpleNamespace(get_base_units=get_base_units))
    with pytest.raises(LookupError) as caught:
        Tesselon.Tesselon_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 50)
    assert caught.value is error
    frames = [entry.name for entry in caught.traceback]
    assert frames[-2:] == ["Tesselon.Tesselon_Optimal_Base_Unit", "get_base_units"]


def test_a_second_import_hands_back_the_same_module_and_imports_nothing(tmp_path):
    out = run_python("""
        import sys
        import Tesselon
        first = Tesselon
        host = sys.modules.pop("Wheelmate")
        del sys.modules["Tesselon"]
        import Tesselon
        print(Tesselon is first, "Wheelmate" in sys.modules, Tesselon.Wheelmate is host)
    """, tmp_path)
    assert out.split() == ["True", "False", "True"]


def test_a_failed_import_leaves_nothing_behind(tmp_path):
    host = tmp_path / "later"
    host.mkdir()
    (tmp_path / "Live_Graph.py").write_text("raise RuntimeError('no display')\n")
    out = run_python(f"""
        import sys, traceback
        try:
            import Tesselon
        except ModuleNotFoundError as e:
            print("missing", e.name, "Tesselon" in sys.modules)
        sys.path.insert(0, {str(host)!r})
        open({str(host / 'Wheelmate.py')!r}, "w").write("")
        try:
            import Tesselon
        except RuntimeError as e:
            tb = traceback.extract_tb(e.__traceback__)
            print("raised", e, "init Tesselon" in [f.name for f in tb], "Live_Graph" in sys.modules)
        sys.path.insert(0, {str(HOSTSIM)!r})
        import Tesselon
        print("imported", Tesselon.Live_Graph.__file__.startswith({str(HOSTSIM)!r}), len(vars(Tesselon)))
    """, tmp_path, path=(str(tmp_path),))
    lines = out.splitlines()
    assert lines[0] == "missing Wheelmate False"
    assert lines[1] == "raised no display True False"
    assert lines[2] == f"imported True {len(STANDARD) + len(IMPORTED) + len(ENTRY_POINTS) + len(VERSIONED)}"
