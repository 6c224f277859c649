"""The built modules as a user receives them: what they export, what they tell of the build, and
their version."""
import importlib.metadata
import os
import shutil
import subprocess
import tomllib
import traceback

import pytest

import Tesselon
import Tesselon_installer
import Tesselon_odds
from support import ROOT

MODULES = {"Tesselon": Tesselon, "Tesselon_installer": Tesselon_installer, "Tesselon_odds": Tesselon_odds}
# Where the sources live: a traceback entry names a file below one of these.
SOURCE_FOLDERS = {"native", "rules", "strategy", "installer", "odds"}


def installed_binaries():
    """The extension modules of the installed distribution, by module name (also where the
    suite imports another build, as the sanitizer run does)."""
    files = importlib.metadata.files("tesselon") or []
    found = {f.name.partition(".")[0]: f.locate() for f in files if f.suffix in {".so", ".pyd"}}
    assert sorted(found) == sorted(MODULES)
    return found


BINARIES = installed_binaries()


def elf(path):
    with open(path, "rb") as file:
        return file.read(4) == b"\x7fELF"


def defined_dynamic_symbols(path):
    """The names a shared object exports: its defined dynamic symbols."""
    if shutil.which("nm"):
        listed = subprocess.run(["nm", "-D", "--defined-only", "--format=posix", str(path)], capture_output=True,
                                text=True, check=True, timeout=60).stdout
        return sorted(line.split()[0].partition("@")[0] for line in listed.splitlines() if line.strip())
    if shutil.which("readelf"):
        # Num: Value Size Type Bind Vis Ndx Name; the undefined ones are imports.
        listed = subprocess.run(["readelf", "--dyn-syms", "--wide", str(path)], capture_output=True, text=True,
                                check=True, timeout=60).stdout
        rows = [line.split() for line in listed.splitlines()]
        return sorted(row[7].partition("@")[0] for row in rows
                      if len(row) >= 8 and row[0].rstrip(":").isdigit() and row[6] != "UND")
    pytest.skip("neither nm nor readelf is installed")


@pytest.mark.parametrize("name", sorted(MODULES))
def test_only_the_initialiser_is_exported(name):
    if not elf(BINARIES[name]):
        pytest.skip("not an ELF shared object")
    assert defined_dynamic_symbols(BINARIES[name]) == [f"PyInit_{name}"]


@pytest.mark.parametrize("name", sorted(MODULES))
def test_no_path_of_the_source_tree_is_compiled_in(name):
    content = BINARIES[name].read_bytes()
    for tree in {os.fsencode(ROOT), os.fsencode(os.path.realpath(ROOT))}:
        assert tree not in content


@pytest.mark.parametrize("name, fails", [
    ("Tesselon.Tesselon_Simulator", lambda tmp_path: Tesselon.Tesselon_Simulator(0, 100, 20, 5)),
    ("Tesselon_installer.delete_blocks_from_html_file",
     lambda tmp_path: Tesselon_installer.delete_blocks_from_html_file(str(tmp_path / "missing.html"), ["<div"])),
    ("Tesselon_odds.success_probability", lambda tmp_path: Tesselon_odds.success_probability(0, 100, 20, 5)),
])
def test_tracebacks_name_the_source_relative_to_the_project(tmp_path, name, fails):
    with pytest.raises(Exception) as raised:
        fails(tmp_path)
    entry = next(frame for frame in traceback.extract_tb(raised.value.__traceback__) if frame.name == name)
    assert not os.path.isabs(entry.filename)
    assert entry.filename.split("/")[0] in SOURCE_FOLDERS
    assert (ROOT / entry.filename).is_file()


def test_each_module_carries_the_package_version():
    declared = tomllib.loads((ROOT / "pyproject.toml").read_text(encoding="utf-8"))["project"]["version"]
    assert importlib.metadata.version("tesselon") == declared
    assert {name: module.__version__ for name, module in MODULES.items()} == dict.fromkeys(MODULES, declared)
