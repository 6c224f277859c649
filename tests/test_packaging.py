"""The modules as they are distributed: the source archive, and the stubs type checkers read."""
import os
import subprocess
import sys
from pathlib import Path

from conftest import HOSTSIM

# Every module we ship with a stub; a new module joins here.
STUBBED = ["Tesselon", "Tesselon_installer"]
HOST_CODE = Path(__file__).resolve().parent / "typed_host.py"


def run(*args, cwd, env=None):
    done = subprocess.run([sys.executable, *args], capture_output=True, text=True, cwd=cwd, env=env,
                          timeout=600, stdin=subprocess.DEVNULL)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def run_mypy(tool, *args, cwd):
    """mypy (or one of its tools) as a host's developer runs it: no MYPYPATH, no configuration (a
    scratch folder as working directory), only the installed modules and stubs; `import Tesselon`
    finds the stand-in host."""
    env = {k: v for k, v in os.environ.items() if k != "MYPYPATH"}
    env["PYTHONPATH"] = str(HOSTSIM)
    return run("-m", tool, *args, cwd=cwd, env=env)


def test_stubs_match_the_installed_modules(tmp_path):
    assert "Success: no issues found" in run_mypy("mypy.stubtest", *STUBBED, cwd=tmp_path)


def test_host_code_type_checks_strictly(tmp_path):
    assert "Success: no issues found" in run_mypy("mypy", "--strict", str(HOST_CODE), cwd=tmp_path)
