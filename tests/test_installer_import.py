"""The patch that importing Tesselon_installer applies, in fresh interpreters.

Each case lays out a folder with the implementation under the import name `Tesselon_installer`
and the host's pages, runs the same script once with the C++ module and once with the model,
and compares what each printed and left in the folder."""

import os
import pathlib
import shutil
import sys
import textwrap

import pytest

import Tesselon_installer
from support import children

ROOT = pathlib.Path(__file__).resolve().parent.parent
SAMPLE_PAGE = ROOT / "hostsim" / "page" / "index.html"
IMPLEMENTATIONS = {
    "module": pathlib.Path(Tesselon_installer.__file__),
    "model": ROOT / "tests" / "model" / "installer_model.py",
}
ANCHOR = '<option value="Overmark">Overmark</option> '
OPTION_LINE = " " * 44 + '<option value="Tesselon">Tesselon</option>'
NAMESPACE = ["os", "sys", "add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines",
             "delete_blocks_from_html_file", "delete_blocks_from_js_file", "code1", "base_path", "file_path_html"]
# Printed by every script once the import is done: what the namespace holds.
REPORT = """
import Tesselon_installer as installer
print([n for n in vars(installer) if not n.startswith("_")])
print(repr(installer.code1), installer.base_path, installer.file_path_html)
"""


def patched(text):
    """The bytes of a page after the patch: the option line follows the first anchor line."""
    before, anchor_line, after = text.partition(ANCHOR + "\n")
    assert anchor_line, "the page has no anchor line"
    return (before + ANCHOR + "\n" + OPTION_LINE + "\n" + after).replace("\n", os.linesep).encode()


class Layout:
    """One implementation installed in <root>/pkg, with the host's pages around it."""

    def __init__(self, root, implementation):
        self.root = root
        self.pkg = root / "pkg"
        self.pkg.mkdir(parents=True)
        source = IMPLEMENTATIONS[implementation]
        self.installed = self.pkg / ("Tesselon_installer.py" if implementation == "model" else source.name)
        shutil.copy(source, self.installed)

    def page(self, folder, content):
        path = self.root / folder / "index.html"
        path.parent.mkdir(exist_ok=True)
        path.write_bytes(content.encode() if isinstance(content, str) else content)
        return path

    def run(self, *code):
        """Runs the pieces of `code` in a fresh interpreter that finds only this implementation;
        answers its output with the root folder written as <root>."""
        script = self.root / "script.py"
        script.write_text("".join(textwrap.dedent(piece) for piece in code))
        done = children.python(str(script), env=children.environment([self.pkg], PYTHONDONTWRITEBYTECODE="1"),
                               cwd=self.root)
        return done.stdout.replace(str(self.root), "<root>").splitlines()

    def files(self):
        """Every file in the layout but the script and the implementation, with its bytes."""
        found = {}
        for path in sorted(self.root.rglob("*")):
            if path.is_file() and path not in (self.root / "script.py", self.installed):
                found[path.relative_to(self.root).as_posix()] = path.read_bytes()
        return found


@pytest.fixture
def both(tmp_path):
    """Runs `case(layout)` for the module and the model; they must print and leave the same.
    Answers the module's printed lines and files."""
    def run(case):
        outcomes = {}
        for implementation in IMPLEMENTATIONS:
            layout = Layout(tmp_path / implementation, implementation)
            printed = case(layout)
            outcomes[implementation] = printed, layout.files()
        assert outcomes["module"] == outcomes["model"]
        return outcomes["module"]
    return run


def namespace_lines(base_path):
    code1 = "\n" + OPTION_LINE + "\n"
    return [repr(NAMESPACE), f"{code1!r} {base_path} {os.path.join(base_path, 'index.html')}"]


SAMPLE = SAMPLE_PAGE.read_text(encoding="utf-8")


def importing_beside(both, page):
    """Imports each implementation once, with `page` beside it; answers what `both` answers."""
    def case(layout):
        layout.page("pkg", page)
        return layout.run(REPORT)
    return both(case)


@pytest.mark.parametrize("page", [SAMPLE, SAMPLE.replace("\n", "\r\n"), SAMPLE.replace("\n", "\r")])
def test_unfrozen_the_page_beside_the_module_gains_the_option_line(both, page):
    printed, files = importing_beside(both, page)
    assert printed == namespace_lines(os.path.join("<root>", "pkg"))
    assert files == {"pkg/index.html": patched(SAMPLE)}


def test_frozen_the_page_in_the_unpack_folder_is_patched(both):
    def case(layout):
        layout.page("pkg", SAMPLE)
        layout.page("unpack", SAMPLE)
        return layout.run("""
            import os, sys
            sys._MEIPASS = os.path.abspath("unpack")
        """, REPORT)
    printed, files = both(case)
    assert printed == namespace_lines(os.path.join("<root>", "unpack"))
    assert files == {"pkg/index.html": SAMPLE.encode(), "unpack/index.html": patched(SAMPLE)}


@pytest.mark.parametrize("page", [
    SAMPLE.replace(ANCHOR + "\n", ANCHOR.rstrip() + "\n"),
    SAMPLE.replace(ANCHOR + "\n", ANCHOR.rstrip() + "\n").replace("\n", "\r\n").encode(),
    "<select>\n</select>\n",
    "",
])
def test_without_the_anchor_the_page_stays_as_it_was_and_the_import_succeeds(both, page):
    printed, files = importing_beside(both, page)
    assert printed == [f"Target line '{ANCHOR}' not found in file. Code not added.",
                       *namespace_lines(os.path.join("<root>", "pkg"))]
    assert files == {"pkg/index.html": page.encode() if isinstance(page, str) else page}


def test_a_missing_page_is_reported_and_not_created(both):
    printed, files = both(lambda layout: layout.run(REPORT))
    page = os.path.join("<root>", "pkg", "index.html")
    assert printed == [f"An error occurred: [Errno 2] No such file or directory: {page!r}",
                       *namespace_lines(os.path.join("<root>", "pkg"))]
    assert files == {}


def test_a_page_that_cannot_be_read_is_reported_by_the_insertion(both):
    if sys.flags.utf8_mode == 0 and "utf" not in __import__("locale").getpreferredencoding(False).lower():
        pytest.skip("needs a default encoding that rejects the bytes")
    page = SAMPLE.encode() + b"\xff\n"
    printed, files = importing_beside(both, page)
    assert printed[0].startswith("An error occurred: 'utf-8' codec can't decode byte 0xff")
    assert files == {"pkg/index.html": page}


def test_a_second_import_in_the_same_process_patches_nothing(both):
    def case(layout):
        layout.page("pkg", SAMPLE)
        return layout.run("""
            import importlib
            import Tesselon_installer as first
            import Tesselon_installer as second
            print(first is second is importlib.import_module("Tesselon_installer"))
        """)
    printed, files = both(case)
    assert printed == ["True"]
    assert files == {"pkg/index.html": patched(SAMPLE)}


def test_the_module_runs_once_per_process_even_when_imported_afresh(tmp_path):
    layout = Layout(tmp_path, "module")
    layout.page("pkg", SAMPLE)
    printed = layout.run("""
        import importlib, sys
        import Tesselon_installer as first
        del sys.modules["Tesselon_installer"]
        import Tesselon_installer as second
        print(first is second, importlib.reload(second) is first)
    """)
    assert printed == ["True True"]
    assert layout.files() == {"pkg/index.html": patched(SAMPLE)}


def test_a_second_run_in_a_new_process_does_not_list_the_strategy_twice(both):
    def case(layout):
        layout.page("pkg", SAMPLE)
        return layout.run(REPORT) + layout.run(REPORT)
    printed, files = both(case)
    assert printed == namespace_lines(os.path.join("<root>", "pkg")) * 2
    assert files == {"pkg/index.html": patched(SAMPLE)}


def with_line(line, after="<body>"):
    """The sample page with one more line after the first line holding `after`."""
    head, mark, tail = SAMPLE.partition(after)
    rest, newline, tail = tail.partition("\n")
    return head + mark + rest + newline + line + "\n" + tail


OPTION = '<option value="Tesselon">Tesselon</option>'


@pytest.mark.parametrize("page, gains_it", [
    (with_line("<!-- " + OPTION + " -->"), True),
    (with_line("<script>var listed = '<option value=\"Tesselon\">';</script>"), True),
    (with_line('    <option value="Tesselon">Tesselon (beta)</option>'), True),
    (with_line(OPTION + "<!-- listed -->", after="<select"), True),
    (with_line(OPTION, after=ANCHOR), False),
    (with_line("\t" + OPTION + "   ", after="<select"), False),
    (with_line(" " * 44 + OPTION, after="Flatline").replace("\n", "\r\n"), False),
], ids=["in a comment", "in a script string", "another label", "not alone on its line",
        "unindented", "tab and trailing blanks", "elsewhere, CR LF"])
def test_only_a_page_that_holds_the_option_line_is_left_alone(both, page, gains_it):
    printed, files = importing_beside(both, page)
    assert printed == namespace_lines(os.path.join("<root>", "pkg"))
    assert files == {"pkg/index.html": patched(page) if gains_it else page.encode()}


def test_an_error_before_the_patch_fails_the_import_and_a_later_import_runs_afresh(both):
    def case(layout):
        layout.page("pkg", SAMPLE)
        return layout.run("""
            import importlib.machinery, importlib.util, sys
            found = importlib.util.find_spec("Tesselon_installer")
            # Loaded without a location, the module has no __file__.
            bare = importlib.machinery.ModuleSpec(found.name, found.loader, origin=found.origin)
            module = importlib.util.module_from_spec(bare)
            try:
                bare.loader.exec_module(module)
            except NameError as e:
                print("failed:", e, "Tesselon_installer" in sys.modules)
            print(open("pkg/index.html").read().count("Tesselon"))
        """, REPORT)
    printed, files = both(case)
    assert printed == ["failed: name '__file__' is not defined False", "0",
                       *namespace_lines(os.path.join("<root>", "pkg"))]
    assert files == {"pkg/index.html": patched(SAMPLE)}


def test_a_failed_import_names_the_initialisation_in_its_traceback(tmp_path):
    layout = Layout(tmp_path, "module")
    printed = layout.run("""
        import importlib.machinery, importlib.util, traceback
        found = importlib.util.find_spec("Tesselon_installer")
        bare = importlib.machinery.ModuleSpec(found.name, found.loader, origin=found.origin)
        try:
            bare.loader.exec_module(importlib.util.module_from_spec(bare))
        except NameError as e:
            print([frame.name for frame in traceback.extract_tb(e.__traceback__)][-1])
    """)
    assert printed == ["init Tesselon_installer"]
    assert layout.files() == {}


def test_the_sample_page_lists_overmark_once_inside_the_selector():
    lines = SAMPLE.splitlines(keepends=True)
    anchors = [i for i, line in enumerate(lines) if ANCHOR in line]
    assert len(anchors) == 1 and lines[anchors[0]] == " " * 44 + ANCHOR + "\n"
    opened = max(i for i, line in enumerate(lines[:anchors[0]]) if "<select" in line)
    assert "</select>" not in "".join(lines[opened:anchors[0]])
    assert '<option value="Tesselon">' not in SAMPLE
