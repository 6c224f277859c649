"""A frozen host: PyInstaller bundles an application that imports the modules, with nothing but
the page as a data file, and the bundle runs as the application does unfrozen."""
import os
import sys
import textwrap

import pytest

from support import HOSTSIM, ROOT
from support import children

pytest.importorskip("PyInstaller", reason="PyInstaller is not installed")

ANCHOR = '<option value="Overmark">Overmark</option> '
OPTION_LINE = " " * 44 + '<option value="Tesselon">Tesselon</option>'
# The host: its own modules (the stand-in host's Wheelmate and Live_Graph) and the three of ours.
# What it answers is printed on lines starting with "| ".
APP = """
    import random
    import sys

    import Tesselon
    import Tesselon_installer
    import Tesselon_odds

    random.seed(7)
    print("| sessions", [Tesselon.Tesselon_Simulator(1, 100, 20, 50) for _ in range(20)])
    print("| estimate", Tesselon.Tesselon_Percentage(0.5, 100, 20, 50))
    print("| odds", Tesselon_odds.success_probability(1, 100, 20, 50))
    print("| versions", Tesselon.__version__, Tesselon_installer.__version__, Tesselon_odds.__version__)
    print("| host", Tesselon.Wheelmate.__name__, Tesselon.Live_Graph.LiveGraph.__name__)
    print("frozen", getattr(sys, "frozen", False), Tesselon_installer.file_path_html)
"""


def environment():
    """Without the sanitizer run's settings: the bundle holds the installed modules, and the
    stand-in host is the host's own code."""
    return children.environment(path=[HOSTSIM], drop={"LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC"})


def lines(command, cwd, env):
    done = children.run(command, cwd=cwd, env=env, timeout=600, returncode=None)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout.splitlines()


@pytest.mark.timeout(900)
@pytest.mark.slow
def test_a_frozen_host_imports_the_modules_and_patches_its_page(tmp_path):
    app = tmp_path / "app.py"
    app.write_text(textwrap.dedent(APP))
    page = tmp_path / "index.html"
    page.write_bytes((ROOT / "hostsim" / "page" / "index.html").read_bytes())
    env = {**environment(), "PYINSTALLER_CONFIG_DIR": str(tmp_path / "config")}
    # As a host's developer runs it: no hidden imports named, the page added as a data file.
    lines([sys.executable, "-m", "PyInstaller", "--noconfirm", "--log-level", "WARN",
           "--add-data", f"{page}{os.pathsep}.", str(app)], tmp_path, env)
    bundle = tmp_path / "dist" / "app"
    frozen = lines([str(bundle / ("app.exe" if os.name == "nt" else "app"))], tmp_path, env)

    # Unfrozen, the installer finds no page beside the installed module and says so.
    unfrozen = lines([sys.executable, str(app)], tmp_path, env)
    answers = [line for line in frozen if line.startswith("| ")]
    assert answers == [line for line in unfrozen if line.startswith("| ")]
    assert "| host Wheelmate LiveGraph" in answers
    [(_, frozen_flag, patched)] = [line.split() for line in frozen if line.startswith("frozen ")]
    assert frozen_flag == "True"
    page_lines = open(patched).read().splitlines()
    assert os.path.dirname(patched) != str(tmp_path) and page_lines.count(OPTION_LINE) == 1
    anchor_line = next(i for i, line in enumerate(page_lines) if ANCHOR in line)
    assert page_lines[anchor_line + 1] == OPTION_LINE
    assert page.read_text() == (ROOT / "hostsim" / "page" / "index.html").read_text()
