"""Cross-builds the three modules for 64-bit Windows with mingw-w64, then checks the .pyd files.

Run by `make windows` with the interpreter of .venv (CMake and Ninja come from there). The
modules are compiled by the project's own CMakeLists.txt, with its warnings (as errors here),
against this interpreter's CPython 3.12 headers and tools/windows/pyconfig.h in place of the
build machine's pyconfig.h. They link against an import library for python312.dll made from
the symbols the object files import, each of which the headers must declare as the
interpreter's API (only that is exported from python312.dll). Every .pyd must export its
PyInit_* only and import nothing but python312.dll and the system's DLLs: the C++ runtime is
linked in statically. Output: build/windows/.
"""

from __future__ import annotations

import argparse
import re
import shutil
import subprocess
import sys
import sysconfig
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
HERE = Path(__file__).resolve().parent
MINGW = "x86_64-w64-mingw32"
PYTHON_DLL = "python312.dll"
MODULES = ("Tesselon", "Tesselon_installer", "Tesselon_odds")

# The DLLs a module may import besides python312.dll: the C runtime every mingw-w64 program
# uses (msvcrt.dll; or the Universal CRT's api-ms-win-crt-* with a UCRT toolchain) and the
# kernel. Anything else, the C++ runtime's DLLs above all, must not be needed on the host.
SYSTEM_DLLS = re.compile(r"(?i)(kernel32|msvcrt|api-ms-win-crt-[a-z0-9-]+|ucrtbase)\.dll")


class Failure(Exception):
    pass


def run(command: list[str], **kwargs) -> subprocess.CompletedProcess[str]:
    result = subprocess.run(command, text=True, capture_output=True, **kwargs)
    if result.returncode != 0:
        raise Failure(f"{' '.join(command)} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result


def tool(name: str) -> str:
    path = shutil.which(f"{MINGW}-{name}")
    if not path:
        raise Failure(f"{MINGW}-{name} not found: install Debian's g++-mingw-w64-x86-64-posix (make windows does)")
    return path


def shown(path: Path) -> str:
    return str(path.relative_to(ROOT)) if path.is_relative_to(ROOT) else str(path)


def write_if_changed(path: Path, data: bytes) -> bool:
    """Writes only a change: an unchanged file keeps its time, so Ninja rebuilds nothing for it."""
    if path.exists() and path.read_bytes() == data:
        return False
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    return True


def header_tree(out: Path) -> Path:
    """The interpreter's headers with the Windows pyconfig.h in place of its own.

    Python.h includes "pyconfig.h" in quotes, which looks beside Python.h before any include
    path: the build machine's pyconfig.h would be found first wherever ours were put, so the
    headers are mirrored into one folder, which holds ours only.
    """
    source = Path(sysconfig.get_paths()["include"])
    if not (source / "Python.h").exists():
        raise Failure(f"no Python.h in {source}: this interpreter has no development headers")
    wanted = {HERE / "pyconfig.h": out / "pyconfig.h"}
    for header in source.rglob("*.h"):
        relative = header.relative_to(source)
        if relative.parts[0] != "internal" and relative != Path("pyconfig.h"):
            wanted[header] = out / relative
    for path in out.rglob("*.h") if out.exists() else ():
        if path not in wanted.values():
            path.unlink()
    for header, copy in wanted.items():
        write_if_changed(copy, header.read_bytes())
    return out


# PyAPI_FUNC(type) and PyAPI_DATA(type), with the declaration that follows up to its end.
API_DECLARATION = re.compile(r"\bPyAPI_(?:FUNC|DATA)\s*\((?:[^()]|\([^()]*\))*\)([^;{]*)")


def interpreter_api(headers: Path) -> dict[str, str]:
    """Every name the public headers declare as the interpreter's, and what it is: "FUNC" or
    "DATA" (a .def file must mark data, which is imported without a thunk to call).

    Told by the declarator, not by the macro: the headers declare a few functions with
    PyAPI_DATA.
    """
    api: dict[str, str] = {}
    for header in headers.rglob("*.h"):
        text = header.read_text(encoding="utf-8", errors="replace")
        # Comments, and directives (the macros' own definitions among them), are no declarations.
        text = re.sub(r"/\*.*?\*/|//[^\n]*", " ", text, flags=re.S)
        text = re.sub(r"^\s*#(?:[^\n]*\\\n)*[^\n]*", " ", text, flags=re.M)
        for declaration in API_DECLARATION.findall(text):
            pointer = re.match(r"\s*\*?\s*\(\s*\*\s*(\w+)\s*\)", declaration)  # a function pointer: (*name)(...)
            function = re.match(r"[\s\w*]*?(\w+)\s*\(", declaration)
            if pointer:
                api[pointer.group(1)] = "DATA"
            elif function:
                api[function.group(1)] = "FUNC"
            elif names := re.findall(r"\w+", re.split(r"[\[,=]", declaration, maxsplit=1)[0]):
                api[names[-1]] = "DATA"
    # Only the interpreter's own names: the POSIX thread stubs of WebAssembly builds are not.
    return {name: kind for name, kind in api.items() if re.match(r"_?P[yY]", name)}


def symbols(nm: str, files: list[Path]) -> tuple[set[str], set[str]]:
    """The external symbols the files need and those they define."""
    if not files:
        return set(), set()
    listing = run([nm, "--extern-only", "--format=posix", *map(str, files)]).stdout
    needed, defined = set(), set()
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) >= 2 and not line.endswith(":"):
            (needed if fields[1] in "Uw" else defined).add(fields[0])
    return needed - defined, defined


def import_library(objects: list[Path], headers: Path, out: Path) -> tuple[Path, int]:
    """The import library for python312.dll of the symbols the objects use, from a .def file."""
    needed, _ = symbols(tool("nm"), objects)
    api = interpreter_api(headers)
    used = {}
    unknown = []
    for symbol in sorted(needed):
        name = symbol.removeprefix("__imp_")
        if name in api:
            used[name] = api[name]
        elif re.match(r"_?P[yY]", name):
            unknown.append(name)
    if unknown:
        # On Linux the interpreter's every symbol resolves; python312.dll exports only its API.
        raise Failure(
            "the modules use interpreter symbols that the public headers do not declare with PyAPI_FUNC or "
            f"PyAPI_DATA, which python312.dll does not export to extensions: {', '.join(unknown)}"
        )
    lines = [f"LIBRARY {PYTHON_DLL}", "EXPORTS"] + [
        f"    {name} DATA" if kind == "DATA" else f"    {name}" for name, kind in sorted(used.items())
    ]
    definition = out / "python312.def"
    library = out / "libpython312.dll.a"
    if write_if_changed(definition, ("\n".join(lines) + "\n").encode()) or not library.exists():
        run([tool("dlltool"), "--input-def", str(definition), "--dllname", PYTHON_DLL, "--output-lib", str(library)])
    return library, len(used)


def pe_summary(objdump: str, pyd: Path) -> dict:
    """What objdump reads of the file: format, whether a DLL, the DLLs imported, the exports."""
    listing = run([objdump, "-p", str(pyd)]).stdout
    file_format = re.search(r"file format (\S+)", listing)
    addresses = re.search(r"Export Address Table\s+([0-9a-fA-F]+)\n", listing)
    names = re.search(r"\[Ordinal/Name Pointer\] Table\n((?:\s*\[\s*\d+\] \S+\n)*)", listing)
    return {
        "format": file_format.group(1) if file_format else "?",
        "dll": re.search(r"^\s+DLL$", listing, flags=re.M) is not None,
        "imports": re.findall(r"^\s*DLL Name: (\S+)", listing, flags=re.M),
        # By name, and how many entries the address table has: one exported by ordinal only
        # has no name.
        "exports": [line.split()[-1] for line in names.group(1).splitlines()] if names else [],
        "entries": int(addresses.group(1), 16) if addresses else 0,
    }


# A 32- or 64-byte vector moved with an aligned instruction to or from the stack. Windows keeps
# the stack aligned to 16 bytes only, and GCC for Windows does not realign it for such
# variables, so the move would fault there (GCC bug 54412) where on Linux it runs.
ALIGNED_MOVE = re.compile(r"\bvmov(?:aps|apd|dqa|dqa32|dqa64)\b")
WIDE_REGISTER = re.compile(r"%[yz]mm\d")
STACK_ADDRESS = re.compile(r"\(%r[sb]p[,)]")


def aligned_stack_moves(objdump: str, pyd: Path) -> list[str]:
    listing = run([objdump, "-d", "--no-show-raw-insn", str(pyd)]).stdout
    return [
        line.strip()
        for line in listing.splitlines()
        if ALIGNED_MOVE.search(line) and WIDE_REGISTER.search(line) and STACK_ADDRESS.search(line)
    ]


def check(pyd: Path, objdump: str) -> str:
    """A line on the module, or Failure naming every problem found."""
    module = pyd.name.split(".")[0]
    pe = pe_summary(objdump, pyd)
    problems = []
    if pe["format"] != "pei-x86-64" or not pe["dll"]:
        problems.append(f"not a 64-bit Windows DLL (file format {pe['format']})")
    if pe["exports"] != [f"PyInit_{module}"] or pe["entries"] != 1:
        problems.append(f"exports {pe['exports'] or 'nothing'} ({pe['entries']} entries), not PyInit_{module} alone")
    unexpected = [dll for dll in pe["imports"] if dll.lower() != PYTHON_DLL and not SYSTEM_DLLS.fullmatch(dll)]
    if unexpected:
        problems.append(f"imports {', '.join(unexpected)}: only {PYTHON_DLL} and system DLLs may be needed")
    if PYTHON_DLL not in (dll.lower() for dll in pe["imports"]):
        problems.append(f"does not import {PYTHON_DLL}")
    moves = aligned_stack_moves(objdump, pyd)
    if moves:
        problems.append("aligned vector moves on the stack, which faults on Windows: " + "; ".join(moves[:5]))
    if problems:
        raise Failure(f"{shown(pyd)}: " + "; ".join(problems))
    imports = ", ".join(sorted(pe["imports"], key=str.lower))
    return f"{shown(pyd)}: {pyd.stat().st_size} bytes, exports {pe['exports'][0]}, imports {imports}"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=Path, default=ROOT / "build" / "windows")
    args = parser.parse_args()
    out: Path = args.out.resolve()
    started = time.monotonic()
    try:
        if sys.version_info[:2] != (3, 12):
            raise Failure(f"the headers must be CPython 3.12's, and {sys.executable} is {sys.version.split()[0]}")
        for name in ("g++-posix", "nm", "dlltool", "objdump"):
            tool(name)
        headers = header_tree(out / "include")
        # The headers are Windows' before anything is built with them.
        syntax_only = [tool("g++-posix"), "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Werror"]
        run([*syntax_only, "-I", str(headers), str(HERE / "config_check.cpp")])
        library_dir = out / "python312"
        library = library_dir / "libpython312.dll.a"
        build = out / "cmake"
        if not library.exists():
            # CMake wants the library at hand; the real one, from the objects, comes next.
            import_library([], headers, library_dir)
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja",
            f"-DCMAKE_TOOLCHAIN_FILE={HERE / 'mingw-w64.cmake'}",
            "-DCMAKE_BUILD_TYPE=Release",
            "-DCMAKE_COMPILE_WARNING_AS_ERROR=ON",
            f"-DCMAKE_LIBRARY_OUTPUT_DIRECTORY={out}",
            f"-DPython_EXECUTABLE={sys.executable}",
            f"-DPython_INCLUDE_DIR={headers}",
            f"-DPython_LIBRARY={library}",
        ]
        run(configure)
        # The modules' objects first: the import library is made from what they use.
        modules = [str(out / f"{module}.pyd") for module in MODULES]
        inputs = run(["ninja", "-C", str(build), "-t", "inputs", *modules]).stdout.split()
        objects = [name for name in inputs if name.endswith(".obj")]
        if not objects:
            raise Failure("CMake's build has no object files for the modules")
        subprocess.run(["ninja", "-C", str(build), *objects], check=True)
        library, count = import_library([build / o for o in objects], headers, library_dir)
        subprocess.run(["ninja", "-C", str(build), *modules], check=True)
        objdump = tool("objdump")
        print(f"import library: {count} symbols of {PYTHON_DLL} ({shown(library)})")
        for module in MODULES:
            print(check(out / f"{module}.pyd", objdump))
    except (Failure, subprocess.CalledProcessError) as error:
        print(f"make windows: {error}", file=sys.stderr)
        return 1
    print(f"make windows: {len(MODULES)} modules built and checked in {time.monotonic() - started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
