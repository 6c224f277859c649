"""The modules as they are distributed: the source archive, the wheel built from it, and the stubs
type checkers read."""
import importlib.metadata
import json
import os
import random
import shutil
import tarfile
import textwrap
import zipfile
from pathlib import Path

import pytest

import Tesselon
from support import HOSTSIM, ROOT
from support import children

# Every module we ship with a stub; a new module joins here.
STUBBED = ["Tesselon", "Tesselon_installer", "Tesselon_odds"]
HOST_CODE = Path(__file__).resolve().parent / "typed_host.py"
# What CMake compiles: every file in these folders must reach the source archive.
SOURCE_FOLDERS = ["native", "rules", "strategy", "installer", "odds", "hostsim", "bench", "tesselon_pyinstaller"]
# Left in a working tree by builds, venvs, earlier archives, test runs and the demo: none of it
# may be packed.
LEFTOVERS = {
    "build/cp312-cp312-linux_x86_64/CMakeFiles/tesselon_native.dir/native/api.cpp.o": b"\x7fELF",
    "build/asan/Tesselon.cpython-312-x86_64-linux-gnu.so": b"\x7fELF",
    ".venv/lib/python3.12/site-packages/cmake/data/share/Modules/strategy/CMakeLists.txt": b"project(x)\n",
    "dist/tesselon-0.9.0.tar.gz": b"",
    "demo-out/odds.svg": b"<svg/>",
    ".pytest_cache/v/cache/nodeids": b"[]",
    ".hypothesis/examples/0a1b/2c3d": b"",
    ".ruff_cache/0.17.8/123": b"",
    ".mypy_cache/3.12/Tesselon.data.json": b"{}",
    "tests/__pycache__/conftest.cpython-312.pyc": b"",
}
LEFTOVER_FOLDERS = {"build", ".venv", "dist", "demo-out", ".pytest_cache", ".hypothesis", ".ruff_cache", ".mypy_cache"}
UNPACKED = {".o", ".obj", ".so", ".pyd", ".a", ".lib", ".pyc"}
# The repository's own machinery: CI's script and git's settings.
MACHINERY = {".ci/run", ".gitignore"}


def run(*args, cwd, env=None, succeeds=True):
    done = children.python(*args, cwd=cwd, env=children.environment(path=None) if env is None else env,
                           timeout=600, returncode=None)
    assert (done.returncode == 0) == succeeds, done.stdout + done.stderr
    return done.stdout


def build_source_archive(tree, folder):
    """Answers the path of the source archive built from `tree` into `folder`."""
    archive = run("-c", "import sys; from scikit_build_core.build import build_sdist; print(build_sdist(sys.argv[1]))",
                  str(folder), cwd=tree).split()[-1]
    return folder / archive


# An archive unpacked has no .gitignore: one made from it must leave out the same.
@pytest.mark.parametrize("gitignore", [True, False], ids=["repository", "unpacked archive"])
def test_source_archive_holds_the_sources_and_no_build_output(tmp_path, gitignore):
    tree = tmp_path / "tree"
    shutil.copytree(ROOT, tree, ignore=shutil.ignore_patterns(
        ".git", ".venv", "build", "dist", "__pycache__", ".*_cache", ".hypothesis", "demo-out"))
    if not gitignore:
        (tree / ".gitignore").unlink()
    for name, content in LEFTOVERS.items():
        (tree / name).parent.mkdir(parents=True, exist_ok=True)
        (tree / name).write_bytes(content)
    with tarfile.open(build_source_archive(tree, tmp_path)) as packed:
        members = {name.partition("/")[2] for name in packed.getnames()}
    packed_leftovers = sorted(m for m in members if m.split("/")[0] in LEFTOVER_FOLDERS
                              or "__pycache__" in m.split("/") or Path(m).suffix in UNPACKED)
    assert packed_leftovers == []
    assert sorted(members & MACHINERY) == []
    sources = {path.relative_to(tree).as_posix() for folder in SOURCE_FOLDERS if (tree / folder).is_dir()
               for path in (tree / folder).rglob("*") if path.is_file()}
    assert {"native/api.cpp", "strategy/Tesselon.pyi", "installer/Tesselon_installer.cpp"} <= sources
    missing = sorted((sources | {"CMakeLists.txt", "pyproject.toml", "README.md"}) - members)
    assert missing == []


def build_environment():
    """The environment without what the sanitizer run sets for the suite: the build tools are not
    under test."""
    drop = {"LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC", "PYTHONPATH"}
    return {k: v for k, v in os.environ.items() if k not in drop}


def installed_from_this_tree():
    """Whether the installed package was built from this working tree (`pip install .`, as
    `make install` does), rather than installed from a wheel."""
    origin = json.loads(importlib.metadata.distribution("tesselon").read_text("direct_url.json") or "{}")
    return "dir_info" in origin and origin.get("url") == ROOT.as_uri()


@pytest.mark.slow
def test_source_archive_builds_the_installed_modules(tmp_path):
    """The archive, unpacked in another folder, builds a wheel that works and, where the installed
    modules were built in this working tree (with the same compiler), whose modules are theirs
    byte for byte."""
    with tarfile.open(build_source_archive(ROOT, tmp_path)) as packed:
        packed.extractall(tmp_path / "unpacked", filter="data")
    [source] = (tmp_path / "unpacked").iterdir()
    env = build_environment()
    run("-m", "pip", "wheel", "-q", "--no-build-isolation", "--no-deps", "-w", str(tmp_path / "wheels"), str(source),
        cwd=tmp_path, env=env)
    [wheel] = (tmp_path / "wheels").glob("*.whl")
    with zipfile.ZipFile(wheel) as built:
        binaries = {Path(n).name.partition(".")[0]: built.read(n) for n in built.namelist()
                    if Path(n).suffix in {".so", ".pyd"}}
        names = set(built.namelist())
    assert sorted(binaries) == STUBBED
    assert {f"{m}.pyi" for m in STUBBED} | {f"{m}-stubs/__init__.pyi" for m in STUBBED} <= names
    # PyInstaller's hooks, and the entry point through which it finds them.
    hooks = {f"tesselon_pyinstaller/hook-{m}.py" for m in STUBBED} | {"tesselon_pyinstaller/__init__.py"}
    assert {n for n in names if n.startswith("tesselon_pyinstaller/")} == hooks
    [entry_points] = [n for n in names if n.endswith(".dist-info/entry_points.txt")]
    with zipfile.ZipFile(wheel) as built:
        assert "[pyinstaller40]\nhook-dirs = tesselon_pyinstaller:get_hook_dirs\n" in built.read(entry_points).decode()
    if installed_from_this_tree():
        installed = {f.name.partition(".")[0]: f.locate().read_bytes()
                     for f in importlib.metadata.files("tesselon") if f.suffix in {".so", ".pyd"}}
        assert binaries == installed, "the installed modules are not those of this source: run `make install`"
    run("-m", "pip", "install", "-q", "--no-deps", "--target", str(tmp_path / "site"), str(wheel),
        cwd=tmp_path, env=env)
    out = run("-c", textwrap.dedent("""
        import random, Tesselon, Tesselon_installer, Tesselon_odds
        random.seed(1)
        print(Tesselon.__file__, Tesselon.Tesselon_Simulator(1, 100, 20, 50), Tesselon_odds.__version__,
              round(Tesselon_odds.success_probability(1, 100, 20, 50), 6))
    """), cwd=tmp_path, env={**env, "PYTHONPATH": os.pathsep.join([str(tmp_path / "site"), str(HOSTSIM)])})
    module, answer, version, chance = out.split()[-4:]
    assert Path(module).parent == tmp_path / "site"
    assert [answer, version, chance] == [session_of_seed_1(), importlib.metadata.version("tesselon"), "0.099605"]


def session_of_seed_1():
    """`Tesselon_Simulator(1, 100, 20, 50)` from seed 1, here; the generator is left as it was."""
    saved = random.getstate()
    try:
        random.seed(1)
        return Tesselon.Tesselon_Simulator(1, 100, 20, 50)
    finally:
        random.setstate(saved)


def run_mypy(tool, *args, cwd, succeeds=True):
    """mypy (or one of its tools) as a host's developer runs it: no MYPYPATH, no configuration (a
    scratch folder as working directory), only the installed modules and stubs; `import Tesselon`
    finds the stand-in host."""
    env = children.environment(path=[HOSTSIM], drop=["MYPYPATH"])
    return run("-m", tool, *args, cwd=cwd, env=env, succeeds=succeeds)


@pytest.mark.slow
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
