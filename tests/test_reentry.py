"""A host that calls back into the entry point it is serving (from a table call, a settings
read, a file open, or the randint of a simulation), nested until the interpreter says no: the
outermost caller gets RecursionError (the insertion functions report it as a printed line, as
they report every ordinary error), never a crashed process, also on the small stacks of threads
and of a main thread under `ulimit -s 4096`. Each run is a child process of its own, so that a
stack overflow fails the one case instead of ending the suite."""

import pytest

from support import children

try:
    import resource
except ImportError:  # not on Windows: there only the threads' stacks are tried
    resource = None

# Set-up code that makes a host operation call `again()`, and the call that it repeats.
CASES = {
    "Tesselon_Strategy": (
        "Tesselon.Wheelmate = types.SimpleNamespace(max_bets=lambda casino, table: [1, 2, 3, 100],\n"
        "    is_light=lambda casino, table: False, can_I_bet=lambda casino, table: again())",
        "Tesselon.Tesselon_Strategy('Evo', 't-1', 'EUR', 1, 100, 20, 50, 3, 'to@example.com', 'v1', False)"),
    "scan_n_numbers": (
        "Tesselon.Wheelmate = types.SimpleNamespace(save_last_results=lambda casino, table: None,\n"
        "    can_I_bet=lambda casino, table: again())",
        "Tesselon.scan_n_numbers('Evo', 't-1', 'EUR', 100, 100, 'v1', 3, True)"),
    "read_data_from_file": (
        "Tesselon.json = types.SimpleNamespace(load=lambda file: again())",
        "Tesselon.read_data_from_file(settings)"),
    "process_data": (
        "class Record:\n    def get(self, key):\n        return again()",
        "Tesselon.process_data(Record())"),
    **{name: ("Tesselon_installer.open = lambda *args, **kwargs: again()",
              f"Tesselon_installer.{name}(page, {arguments})")
       for name, arguments in [("add_code_after_line", "'code', 'anchor'"),
                               ("add_code_after_two_lines", "'code', 'anchor'"),
                               ("add_code_after_three_lines", "'code', 'anchor'"),
                               ("delete_blocks_from_html_file", "['marker']"),
                               ("delete_blocks_from_js_file", "['marker']")]},
    # Each spin of a session calls the entry point again, under the interpreter's own limit.
    **{name: ("sys.setrecursionlimit(DEFAULT_LIMIT)\n"
              "Tesselon.random = types.SimpleNamespace(randint=again)\n"
              "Tesselon.print = lambda *args, **kwargs: None\n"
              "Tesselon.Wheelmate = types.SimpleNamespace(get_base_units=lambda *args: [1])",
              f"getattr(Tesselon, {name!r})(*{arguments})")
       for name, arguments in [("Tesselon_Simulator", (1, 100, 20, 50)), ("Tesselon_Percentage", (1, 100, 20, 50)),
                               ("Tesselon_Optimal_Base_Unit", ("casino", "table", "EUR", 100, 20, 50))]},
}

SCRIPT = """
import os, sys, tempfile, threading, types
# A host may raise the limit: then the interpreter's C-level guard, which our entry points
# enter, is what ends the nesting.
DEFAULT_LIMIT = sys.getrecursionlimit()
sys.setrecursionlimit(100_000)
import Tesselon, Tesselon_installer
folder = tempfile.mkdtemp()
settings = os.path.join(folder, "form_data.txt")
page = os.path.join(folder, "index.html")
for name in (settings, page):
    with open(name, "w") as file:
        file.write('{{"wait": 1}}\\n')
depth = 0

def again(*args):
    global depth
    depth += 1
    return {call}

{setup}

outcome = []

def outermost():
    try:
        outcome.append(repr(again()))
    except RecursionError as error:
        outcome.append("RecursionError: " + str(error))

if {stack}:
    threading.stack_size({stack})
    thread = threading.Thread(target=outermost)
    thread.start()
    thread.join()
else:
    outermost()
print("OUTCOME", depth, outcome[0])
"""

MiB = 1 << 20
STACKS = {
    "thread with 4 MiB": (4 * MiB, None),
    "thread with 2 MiB": (2 * MiB, None),
    "main thread under ulimit -s 4096": (0, 4 * MiB),
}


def nest(name, stack, limit):
    setup, call = CASES[name]
    code = SCRIPT.format(call=call, setup=setup, stack=stack)

    def small_stack():
        resource.setrlimit(resource.RLIMIT_STACK, (limit, limit))

    return children.python_code(code, preexec_fn=small_stack if limit is not None else None, returncode=None)


@pytest.mark.parametrize("stack", list(STACKS))
@pytest.mark.parametrize("name", list(CASES))
def test_deep_reentry_ends_with_recursion_error(name, stack):
    if STACKS[stack][1] is not None and resource is None:
        pytest.skip("the stack limit of a new process is set with the resource module")
    done = nest(name, *STACKS[stack])
    assert done.returncode == 0, f"the process ended with {done.returncode}: {done.stderr[-2000:]}"
    lines = done.stdout.splitlines()
    _, depth, outcome = lines[-1].split(" ", 2)
    # Hundreds of levels deep: the guard stops real nesting, not the first call back.
    assert int(depth) > 300
    if name.startswith("add_code"):
        assert outcome == "None"
        assert any(line.startswith("An error occurred: maximum recursion depth exceeded") for line in lines)
    else:
        assert outcome.startswith("RecursionError: maximum recursion depth exceeded")
