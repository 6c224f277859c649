"""The modules as they are distributed: the source archive, and the stubs type checkers read."""
import os
import shutil
import subprocess
import sys
import tarfile
import textwrap
from pathlib import Path

from conftest import HOSTSIM, ROOT

# Every module we ship with a stub; a new module joins here.
STUBBED = ["Tesselon", "Tesselon_installer", "Tesselon_odds"]
HOST_CODE = Path(__file__).resolve().parent / "typed_host.py"
# What CMake compiles: every file in these folders must reach the source archive.
SOURCE_FOLDERS = ["native", "strategy", "installer", "odds", "hostsim", "bench"]
# Left in a working tree by builds, venvs and earlier archives: none of it may be packed.
LEFTOVERS = {
    "build/cp312-cp312-linux_x86_64/CMakeFiles/tesselon_native.dir/native/api.cpp.o": b"\x7fELF",
    "build/asan/Tesselon.cpython-312-x86_64-linux-gnu.so": b"\x7fELF",
    ".venv/lib/python3.12/site-packages/cmake/data/share/Modules/strategy/CMakeLists.txt": b"project(x)\n",
    "dist/tesselon-0.9.0.tar.gz": b"",
}
UNPACKED = {".o", ".obj", ".so", ".pyd", ".a", ".lib"}


def run(*args, cwd, env=None, succeeds=True):
    done = subprocess.run([sys.executable, *args], capture_output=True, text=True, cwd=cwd, env=env,
                          timeout=600, stdin=subprocess.DEVNULL)
    assert (done.returncode == 0) == succeeds, done.stdout + done.stderr
    return done.stdout


def test_source_archive_holds_the_sources_and_no_build_output(tmp_path):
    tree = tmp_path / "tree"
    shutil.copytree(ROOT, tree, ignore=shutil.ignore_patterns(
        ".git", ".venv", "build", "dist", "__pycache__", ".*_cache", ".hypothesis", "demo-out"))
    for name, content in LEFTOVERS.items():
        (tree / name).parent.mkdir(parents=True, exist_ok=True)
        (tree / name).write_bytes(content)
    archive = run("-c", "import sys; from scikit_build_core.build import build_sdist; print(build_sdist(sys.argv[1]))",
                  str(tmp_path), cwd=tree).split()[-1]
    with tarfile.open(tmp_path / archive) as packed:
        members = {name.partition("/")[2] for name in packed.getnames()}
    packed_leftovers = sorted(m for m in members
                              if m.split("/")[0] in {"build", ".venv", "dist"} or Path(m).suffix in UNPACKED)
    assert packed_leftovers == []
    sources = {path.relative_to(tree).as_posix() for folder in SOURCE_FOLDERS if (tree / folder).is_dir()
               for path in (tree / folder).rglob("*") if path.is_file()}
    assert {"native/api.cpp", "strategy/Tesselon.pyi", "installer/Tesselon_installer.cpp"} <= sources
    missing = sorted((sources | {"CMakeLists.txt", "pyproject.toml", "README.md"}) - members)
    assert missing == []


def run_mypy(tool, *args, cwd, succeeds=True):
    """mypy (or one of its tools) as a host's developer runs it: no MYPYPATH, no configuration (a
    scratch folder as working directory), only the installed modules and stubs; `import Tesselon`
    finds the stand-in host."""
    env = {k: v for k, v in os.environ.items() if k != "MYPYPATH"}
    env["PYTHONPATH"] = str(HOSTSIM)
    return run("-m", tool, *args, cwd=cwd, env=env, succeeds=succeeds)


def test_stubs_match_the_installed_modules(tmp_path):
    assert "Success: no issues found" in run_mypy("mypy.stubtest", *STUBBED, cwd=tmp_path)


def test_host_code_type_checks_strictly(tmp_path):
    assert "Success: no issues found" in run_mypy("mypy", "--strict", str(HOST_CODE), cwd=tmp_path)


def test_markers_that_can_be_walked_only_once_are_refused(tmp_path):
    """The removal functions walk the markers again for every line: a generator or an iterator
    would be used up on the first line and remove nothing after it."""
    host = tmp_path / "host.py"
    host.write_text(textwrap.dedent("""
        import Tesselon_installer
        Tesselon_installer.delete_blocks_from_html_file("index.html", (m for m in ['<div id="ad">']))
        Tesselon_installer.delete_blocks_from_js_file("scripts.js", iter(["function ad()"]))
    """))
    report = run_mypy("mypy", "--strict", str(host), cwd=tmp_path, succeeds=False)
    assert [line.split(": error: ")[0] for line in report.splitlines() if "[arg-type]" in line] == [
        "host.py:3", "host.py:4"]
