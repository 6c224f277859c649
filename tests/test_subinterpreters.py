"""Sub-interpreters that share the process (`Py_NewInterpreter`, here through
`_xxsubinterpreters.create(isolated=False)`): only the interpreter that first imported a module may
use it. An import anywhere else fails with ImportError, and the owner's module stays whole when the
other interpreter is destroyed. Every case runs in a child process of its own: sub-interpreters
leave state behind in the process."""

import os
import textwrap

import pytest

import Tesselon
import Tesselon_installer
from support import HOSTSIM
from support import children

interpreters = pytest.importorskip("_xxsubinterpreters")

OVERMARK = '<option value="Overmark">Overmark</option> \n'

PRELUDE = """
import os, sys
import _xxsubinterpreters as interpreters
PATH = {path!r}
sys.path[:0] = PATH
# The installer looks for the host page in a frozen host's unpack folder.
sys._MEIPASS = {folder!r}
MODULE = {module!r}

def in_sub(code, isolated=False):
    '''Runs `code` in a new sub-interpreter, destroyed afterwards; answers what it printed last.'''
    interp = interpreters.create(isolated=isolated)
    report = os.path.join(sys._MEIPASS, "report.txt")
    interpreters.run_string(interp, (
        "import os, sys\\n"
        f"sys.path[:0] = {{PATH!r}}\\n"
        f"sys._MEIPASS = {{sys._MEIPASS!r}}\\n"
        "try:\\n"
        + "".join("    " + line + "\\n" for line in code.splitlines()) +
        "    outcome = 'imported'\\n"
        "except ImportError as error:\\n"
        "    outcome = f'{{type(error).__name__}}: {{error}} (name={{error.name}})'\\n"
        f"open({{report!r}}, 'w').write(outcome)\\n"))
    interpreters.destroy(interp)
    with open(report) as file:
        return file.read()

def whole(module):
    '''The namespace's names besides the standard ones, all bound to something.'''
    names = [n for n in vars(module) if not n.startswith("__")]
    return bool(names) and all(getattr(module, n) is not None for n in names)

def import_here():
    try:
        return __import__(MODULE), None
    except ImportError as error:
        return None, f"{{type(error).__name__}}: {{error}} (name={{error.name}})"
"""


def refusal(module):
    return (f"ImportError: {module} can only be used by the interpreter that first imported it, not by "
            f"another interpreter of the process (name={module})")


@pytest.fixture
def child(tmp_path):
    """Runs a script after PRELUDE in a fresh interpreter; answers its printed lines."""
    (tmp_path / "index.html").write_text(OVERMARK)

    def run(module, body):
        path = [os.path.dirname(Tesselon.__file__), os.path.dirname(Tesselon_installer.__file__), str(HOSTSIM)]
        code = PRELUDE.format(path=path, folder=str(tmp_path), module=module) + textwrap.dedent(body)
        return children.python("-c", code, cwd=tmp_path).stdout.splitlines()
    return run


MODULES = ["Tesselon", "Tesselon_installer"]


@pytest.mark.parametrize("module", MODULES)
def test_another_interpreter_is_refused_and_the_owner_keeps_its_module(child, module):
    lines = child(module, """
        owned, error = import_here()
        print(in_sub(f"import {MODULE}"))
        print(in_sub(f"import {MODULE}", isolated=True).split(":")[0])
        print(whole(owned), sys.modules[MODULE] is owned, __import__(MODULE) is owned)
        if MODULE == "Tesselon":
            print(owned.Tesselon_Simulator(1, 100, 20, 5))
    """)
    assert lines[0] == refusal(module)
    assert lines[1] == "ImportError"
    assert lines[2] == "True True True"
    assert lines[3:] == (["no"] if module == "Tesselon" else [])


@pytest.mark.parametrize("module", MODULES)
def test_a_sub_interpreter_that_imported_first_keeps_the_module_to_itself(child, module):
    """Destroyed, it wipes the namespace of the module it owned: no other interpreter may be handed
    that module, the main one included, and no new one is made (the work done once is not redone)."""
    lines = child(module, """
        print(in_sub(f"import {MODULE}"))
        print(import_here()[1])
        print(in_sub(f"import {MODULE}"))
    """)
    assert lines[-3:] == ["imported", refusal(module), refusal(module)]


def test_a_failed_import_in_a_sub_interpreter_leaves_no_owner(child):
    """Without the host modules on its path the sub-interpreter's import fails; the main interpreter
    then imports the module and owns it."""
    lines = child("Tesselon", """
        print(in_sub("sys.path[:] = [p for p in sys.path if not os.path.exists(os.path.join(p, 'Wheelmate.py'))]\\n"
                     "import Tesselon"))
        owned, error = import_here()
        print(error, whole(owned))
        print(in_sub("import Tesselon"))
    """)
    assert lines == ["ModuleNotFoundError: No module named 'Wheelmate' (name=Wheelmate)", "None True",
                     refusal("Tesselon")]


def test_the_page_is_patched_once_by_the_owner_only(child, tmp_path):
    lines = child("Tesselon_installer", """
        owned, error = import_here()
        page = os.path.join(sys._MEIPASS, "index.html")
        patched = open(page).read()
        open(page, "w").write(%r)
        print(in_sub("import Tesselon_installer"))
        print(open(page).read() == %r, patched.count("Tesselon"))
    """ % (OVERMARK, OVERMARK))
    assert lines[-2:] == [refusal("Tesselon_installer"), "True 2"]
