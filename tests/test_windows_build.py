"""The Windows cross build's own checks (tools/windows/build.py, run by `make windows`): what they
read from the interpreter's headers, and that they pass a sound module and name every fault of
a broken one. The modules' own cross build is `make windows`."""
import importlib.util
import shutil
import subprocess

import pytest

from support import ROOT

_spec = importlib.util.spec_from_file_location("windows_build", ROOT / "tools" / "windows" / "build.py")
windows_build = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(windows_build)

MINGW = "x86_64-w64-mingw32"
CXX = f"{MINGW}-g++-posix"
needs_mingw = pytest.mark.skipif(
    not all(shutil.which(f"{MINGW}-{name}") for name in ("g++-posix", "nm", "dlltool", "objdump")),
    reason="mingw-w64 is not installed (make windows installs it)",
)

# A module as small as they come; it calls a function and reads data of python312.dll.
MODULE = """
#include <Python.h>
static PyModuleDef definition = {PyModuleDef_HEAD_INIT, "probe", nullptr, 0, nullptr};
PyMODINIT_FUNC PyInit_probe() {
    if (!Py_IsInitialized()) PyErr_SetString(PyExc_TypeError, "not initialised");
    return PyModuleDef_Init(&definition);
}
"""
# What would build and load on Linux and breaks on Windows, one of each.
INTERNAL_SYMBOL = """
extern "C" __declspec(dllimport) char _PyRuntime;  // in every Linux libpython, not exported by python312.dll
int peek() { return _PyRuntime; }
"""
FAULTS = """
#include <stdexcept>
extern "C" __declspec(dllexport) int stray() { return 1; }
int fail(int x) { if (x) throw std::runtime_error("x"); return 0; }  // libstdc++, as a DLL unless -static
__attribute__((target("avx"))) void spill() { asm volatile("vmovaps %%ymm0, 32(%%rsp)" ::: "memory"); }
"""


@pytest.fixture(scope="module")
def headers(tmp_path_factory):
    return windows_build.header_tree(tmp_path_factory.mktemp("windows") / "include")


def test_header_tree_has_the_windows_pyconfig_in_place_of_the_interpreters(headers):
    assert (headers / "pyconfig.h").read_bytes() == (ROOT / "tools" / "windows" / "pyconfig.h").read_bytes()
    assert (headers / "Python.h").is_file() and (headers / "cpython" / "object.h").is_file()
    assert not (headers / "internal").exists()


@pytest.mark.parametrize("name, kind", [
    ("PyObject_Vectorcall", "FUNC"),
    ("Py_FatalError", "FUNC"),  # after an attribute macro
    ("_PyEval_GetSwitchInterval", "FUNC"),
    ("PyExc_TypeError", "DATA"),
    ("_Py_NoneStruct", "DATA"),
    ("PyLong_Type", "DATA"),
    ("_Py_ctype_table", "DATA"),  # an array
    ("PyOS_InputHook", "DATA"),  # a function pointer
    ("Py_DebugFlag", "DATA"),  # after Py_DEPRECATED
    ("_PyRuntime", None),  # the internal headers' declarations are not the extensions' API
    ("pthread_create", None),  # the stubs of WebAssembly builds
    ("RTYPE", None),  # PyAPI_FUNC's own definition
])
def test_interpreter_api_tells_functions_from_data(headers, name, kind):
    assert windows_build.interpreter_api(headers).get(name) == kind


def test_interpreter_api_takes_the_declarator_over_the_macro(tmp_path):
    (tmp_path / "api.h").write_text(
        "PyAPI_DATA(int) _PyFunctionDeclaredAsData(PyThreadState *tstate);\n"
        "PyAPI_DATA(char) *(*PyReadlinePointer)(FILE *, const char *);\n"
        "PyAPI_FUNC(void) _Py_NO_RETURN\n    PyFatalAcrossLines(const char *message);\n"
    )
    assert windows_build.interpreter_api(tmp_path) == {
        "_PyFunctionDeclaredAsData": "FUNC", "PyReadlinePointer": "DATA", "PyFatalAcrossLines": "FUNC"}


def compile_object(headers, folder, name, source):
    (folder / f"{name}.cpp").write_text(source)
    subprocess.run([CXX, "-std=c++20", "-O2", "-c", "-I", str(headers), str(folder / f"{name}.cpp"),
                    "-o", str(folder / f"{name}.obj")], check=True)
    return folder / f"{name}.obj"


@needs_mingw
def test_import_library_holds_what_the_objects_use_and_refuses_what_python312_does_not_export(headers, tmp_path):
    module = compile_object(headers, tmp_path, "probe", MODULE)
    library, count = windows_build.import_library([module], headers, tmp_path)
    lines = (tmp_path / "python312.def").read_text().splitlines()
    assert lines[:2] == ["LIBRARY python312.dll", "EXPORTS"]
    assert sorted(line.strip() for line in lines[2:]) == [
        "PyErr_SetString", "PyExc_TypeError DATA", "PyModuleDef_Init", "Py_IsInitialized"]
    assert count == 4 and library.stat().st_size > 0

    internal = compile_object(headers, tmp_path, "internal", INTERNAL_SYMBOL)
    with pytest.raises(windows_build.Failure, match="python312.dll does not export to extensions: _PyRuntime$"):
        windows_build.import_library([module, internal], headers, tmp_path / "other")


@needs_mingw
def test_check_passes_a_sound_module_and_names_each_fault_of_a_broken_one(headers, tmp_path):
    module = compile_object(headers, tmp_path, "probe", MODULE)
    faults = compile_object(headers, tmp_path, "faults", FAULTS)
    library, _ = windows_build.import_library([module, faults], headers, tmp_path)
    objdump = f"{MINGW}-objdump"

    def link(name, objects, *flags):
        pyd = tmp_path / f"{name}.pyd"
        subprocess.run([CXX, "-shared", *flags, *map(str, objects), str(library), "-o", str(pyd)], check=True)
        return pyd

    sound = link("probe", [module], "-static", "-Wl,--exclude-all-symbols")
    assert windows_build.check(sound, objdump).endswith(
        "exports PyInit_probe, imports KERNEL32.dll, msvcrt.dll, python312.dll")

    with pytest.raises(windows_build.Failure) as broken:
        windows_build.check(link("probe", [module, faults]), objdump)
    message = str(broken.value)
    assert "exports ['PyInit_probe', 'stray'] (2 entries), not PyInit_probe alone" in message
    assert "imports libgcc_s_seh-1.dll, libstdc++-6.dll: only python312.dll and system DLLs" in message
    assert "aligned vector moves on the stack" in message and "vmovaps %ymm0,0x20(%rsp)" in message

    # The export must be the one the file's name makes Python look for.
    with pytest.raises(windows_build.Failure, match="not PyInit_renamed alone"):
        windows_build.check(link("renamed", [module], "-static"), objdump)
