"""The installer's text-file functions: the C++ module and the model run the same cases on the
same files, and agree byte for byte on generated ones."""

import errno
import inspect
import io
import os
import stat
import sys
import tempfile
import time

import pytest
from hypothesis import given, settings, strategies as st

import Tesselon_installer
from support.installer import ENCODING, HalfWriter, error_line, platform, printing, rebound

UTF8 = ENCODING.lower().replace("-", "") == "utf8"
NEEDS_UTF8 = pytest.mark.skipif(not UTF8, reason="needs a default encoding that holds every character")
INSERTIONS = ["add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"]
REMOVALS = ["delete_blocks_from_html_file", "delete_blocks_from_js_file"]
NAMESPACE = ["os", "sys", *INSERTIONS, *REMOVALS, "code1", "base_path", "file_path_html"]
HTML_DOC = (
    "\n"
    "    Removes all blocks of code in an HTML file starting with any marker in start_markers\n"
    "    until the corresponding closing tag.\n"
    "    \n"
    "    :param file_path: Path to the HTML file.\n"
    "    :param start_markers: List of start markers that signify the beginning of a block to remove.\n"
    "    ")
JS_DOC = (
    "\n"
    "    Removes all blocks of code in a file starting with any marker in start_markers until the next closing brace.\n"
    "    \n"
    "    :param file_path: Path to the JavaScript file.\n"
    "    :param start_markers: List of start markers that signify the beginning of a block to remove.\n"
    "    ")
EXAMPLES = settings(deadline=None, max_examples=150)


def call(installer, name, *args):
    """Calls one function of `installer`; answers the lines it printed."""
    with printing(installer) as lines:
        getattr(installer, name)(*args)
    return lines


def not_found(target):
    return (f"Target line '{target}' not found in file. Code not added.",)


def only_file_left(path):
    return sorted(os.listdir(path.parent)) == [path.name]


def open_failing_midway(error):
    real = open

    def fake(file, mode="r", *args, **kwargs):
        opened = real(file, mode, *args, **kwargs)
        return HalfWriter(opened, error) if "w" in mode else opened
    return fake


class TestSurface:
    def test_namespace_holds_the_run_table_in_order(self, installer_model):
        standard = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__", "__builtins__"}
        # The package's version follows the functions (the model, a transcription of the rules, has none).
        assert [n for n in vars(Tesselon_installer) if n not in standard] == [
            "os", "sys", *INSERTIONS, *REMOVALS, "__version__", "code1", "base_path", "file_path_html"]
        assert [n for n in vars(installer_model) if not n.startswith("_")] == NAMESPACE
        assert Tesselon_installer.os is os and Tesselon_installer.sys is sys
        option = '<option value="Tesselon">Tesselon</option>'
        assert Tesselon_installer.code1 == installer_model.code1 == "\n" + " " * 44 + option + "\n"
        here = os.path.dirname(os.path.abspath(Tesselon_installer.__file__))
        assert Tesselon_installer.base_path == here
        assert Tesselon_installer.file_path_html == os.path.join(here, "index.html")

    @pytest.mark.parametrize("name", INSERTIONS + REMOVALS)
    def test_functions_show_their_names_and_parameters(self, installer_model, name):
        function = getattr(Tesselon_installer, name)
        assert function.__name__ == function.__qualname__ == name
        parameters = list(inspect.signature(function).parameters.values())
        expected = ["file_path", "code_to_add", "target_line"] if name in INSERTIONS else ["file_path", "start_markers"]
        assert [p.name for p in parameters] == expected
        assert list(inspect.signature(getattr(installer_model, name)).parameters) == expected
        assert all(p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD and p.default is inspect.Parameter.empty
                   for p in parameters)

    @pytest.mark.parametrize("name, doc", [
        *[(name, None) for name in INSERTIONS],
        ("delete_blocks_from_html_file", HTML_DOC),
        ("delete_blocks_from_js_file", JS_DOC),
    ])
    def test_documentation_texts(self, installer_model, name, doc):
        assert getattr(Tesselon_installer, name).__doc__ == doc
        assert getattr(installer_model, name).__doc__ == doc

    @pytest.mark.parametrize("name, args, kwargs, message", [
        ("add_code_after_line", ("p", "c"), {}, "add_code_after_line() takes exactly 3 positional arguments (2 given)"),
        ("add_code_after_two_lines", ("p", "c", "t", "x"), {},
         "add_code_after_two_lines() takes exactly 3 positional arguments (4 given)"),
        ("add_code_after_three_lines", ("p",), {"target_line": "t"},
         "add_code_after_three_lines() missing 1 required positional argument: 'code_to_add'"),
        ("add_code_after_line", ("p", "c"), {"target": "t"},
         "add_code_after_line() got an unexpected keyword argument 'target'"),
        ("add_code_after_line", ("p", "c", "t"), {"file_path": "p"},
         "add_code_after_line() got multiple values for argument 'file_path'"),
        ("delete_blocks_from_html_file", (), {},
         "delete_blocks_from_html_file() takes exactly 2 positional arguments (0 given)"),
        ("delete_blocks_from_js_file", (), {"markers": []},
         "delete_blocks_from_js_file() got an unexpected keyword argument 'markers'"),
        ("delete_blocks_from_js_file", (), {"start_markers": []},
         "delete_blocks_from_js_file() missing 1 required positional argument: 'file_path'"),
    ])
    def test_a_wrong_call_raises_the_usual_type_error_before_any_file_work(self, name, args, kwargs, message):
        def never(*a, **k):
            raise AssertionError("a file was opened")
        with rebound(Tesselon_installer, "open", never), printing(Tesselon_installer) as lines:
            with pytest.raises(TypeError) as caught:
                getattr(Tesselon_installer, name)(*args, **kwargs)
        assert str(caught.value) == message
        assert lines == []

    def test_arguments_bind_by_keyword(self, installer, page):
        path = page("a\nMARK\nb\n")
        with printing(installer) as lines:
            installer.add_code_after_two_lines(target_line="MARK", code_to_add="X\n", file_path=path)
            installer.delete_blocks_from_js_file(start_markers=["b"], file_path=path)
        assert lines == []
        assert path.read_bytes() == platform("a\nMARK\nX\n")

    def test_a_removal_error_carries_the_function_s_traceback_entry(self, page):
        path = page("line\n")
        with pytest.raises(TypeError) as caught:
            Tesselon_installer.delete_blocks_from_html_file(path, [5])
        assert caught.traceback[-1].name == "Tesselon_installer.delete_blocks_from_html_file"

    def test_messages_go_to_standard_output_through_the_builtin_print(self, page, capsys):
        Tesselon_installer.add_code_after_line(page("nothing here\n"), "X", "MARK")
        assert capsys.readouterr().out == "Target line 'MARK' not found in file. Code not added.\n"


class TestInsertion:
    @pytest.mark.parametrize("name, content, code, target, expected", [
        ("add_code_after_line", "a\nMARK here\nb\n", "\nX\n", "MARK", "a\nMARK here\nX\nb\n"),
        ("add_code_after_line", "a\nthe MARK in the middle\n", "!", "MARK", "a\nthe MARK in the middle!"),
        ("add_code_after_line", "MARK\nMARK \nb\n", "\nX\n", "MARK ", "MARK\nMARK \nX\nb\n"),
        ("add_code_after_line", "first\nsecond\n", "\nX\n", "", "first\nX\nsecond\n"),
        ("add_code_after_line", "MARK 1\nMARK 2\nMARK 3\n", "\nX\n", "MARK", "MARK 1\nX\nMARK 2\nMARK 3\n"),
        ("add_code_after_line", "a\nMARK", "\nX\n", "MARK", "a\nMARK\nX\n"),
        ("add_code_after_line", "a\nMARK", "Z", "MARK", "a\nMARKZ"),
        ("add_code_after_line", "MARK\nnext\n", "Z", "MARK", "MARKZnext\n"),
        ("add_code_after_line", "a\r\nMARK\r\nb\r\n", "\nX\n", "MARK", "a\nMARK\nX\nb\n"),
        ("add_code_after_line", "a\rMARK\rb", "\nX\n", "MARK", "a\nMARK\nX\nb"),
        ("add_code_after_line", "a\nMARK\r\nb\r", "\nX\n", "MARK", "a\nMARK\nX\nb\n"),
        pytest.param("add_code_after_line", "ünïcödé MARK 中文 😀\n", "\n→ X\n", "MARK",
                     "ünïcödé MARK 中文 😀\n→ X\n", marks=NEEDS_UTF8),
        ("add_code_after_two_lines", "MARK\nn1\nn2\n", "X\n", "MARK", "MARK\nn1\nX\nn2\n"),
        ("add_code_after_two_lines", "a\nMARK\n", "X", "MARK", "a\nMARK\nX"),
        ("add_code_after_two_lines", "a\nMARK", "X", "MARK", "a\nMARKX"),
        ("add_code_after_two_lines", "MARK\nn1\n", "X", "MARK", "MARK\nn1\nX"),
        ("add_code_after_two_lines", "MARK\nn1\nMARK\nn2\n", "X\n", "MARK", "MARK\nn1\nX\nMARK\nn2\n"),
        ("add_code_after_three_lines", "MARK\n1\n2\n3\n4\n", "X\n", "MARK", "MARK\n1\n2\n3\nX\n4\n"),
        ("add_code_after_three_lines", "MARK\n1\n2\n3\n", "X\n", "MARK", "MARK\n1\n2\n3\nX\n"),
        ("add_code_after_three_lines", "MARK\n1\n2\n", "X\n", "MARK", "MARK\nX\n1\n2\n"),
        ("add_code_after_three_lines", "MARK\n1\n", "X", "MARK", "MARK\nX1\n"),
        ("add_code_after_three_lines", "0\nMARK\n1\nMARK\n3\n", "X\n", "MARK", "0\nMARK\n1\nMARK\n3\nX\n"),
    ])
    def test_the_text_goes_in_once_after_the_first_anchor(self, installer, page, name, content, code, target, expected):
        path = page(content)
        assert call(installer, name, str(path), code, target) == []
        assert path.read_bytes() == platform(expected)
        assert only_file_left(path)

    @pytest.mark.parametrize("name", INSERTIONS)
    @pytest.mark.parametrize("content, target", [
        ("", "MARK"),
        ("", ""),
        ("a mark in lower case\r\nand another\r\n", "MARK"),
        ("MARK\rwithout\r", "MARK "),
        ("no anchor at all", "MARK"),
    ])
    def test_without_an_anchor_the_file_is_not_rewritten(self, installer, page, name, content, target):
        path = page(content)
        before = os.stat(path)
        assert call(installer, name, path, "X\n", target) == [not_found(target)]
        assert path.read_bytes() == content.encode(ENCODING)
        assert os.stat(path).st_ino == before.st_ino
        assert only_file_left(path)

    def test_a_text_subclass_is_text_and_a_path_may_be_path_like_or_bytes(self, installer, page):
        class Text(str):
            pass
        path = page("MARK\n")
        assert call(installer, "add_code_after_two_lines", path, Text("X\n"), Text("MARK")) == []
        assert call(installer, "add_code_after_two_lines", os.fsencode(path), "Y\n", "X") == []
        assert path.read_bytes() == platform("MARK\nX\nY\n")


class TestInsertionErrors:
    @pytest.mark.parametrize("name", INSERTIONS)
    def test_a_missing_file_is_reported_and_not_created(self, installer, tmp_path, name):
        path = tmp_path / "missing.html"
        assert call(installer, name, str(path), "X", "MARK") == [
            error_line(f"[Errno 2] No such file or directory: {str(path)!r}")]
        assert os.listdir(tmp_path) == []

    @pytest.mark.parametrize("name", INSERTIONS)
    @pytest.mark.parametrize("target, message", [
        (5, "'in <string>' requires string as left operand, not int"),
        (None, "'in <string>' requires string as left operand, not NoneType"),
        (b"MARK", "'in <string>' requires string as left operand, not bytes"),
    ])
    def test_a_target_that_is_not_text_is_reported_and_the_file_untouched(self, installer, page, name, target, message):
        path = page("MARK\nrest\n")
        assert call(installer, name, path, "X", target) == [error_line(message)]
        assert path.read_bytes() == b"MARK\nrest\n"

    def test_a_target_that_is_not_text_still_reads_as_not_found_in_an_empty_file(self, installer, page):
        path = page("")
        assert call(installer, "add_code_after_line", path, "X", 5) == [not_found(5)]

    @pytest.mark.parametrize("name", INSERTIONS)
    @pytest.mark.parametrize("code, type_name", [(5, "int"), (None, "None"), (b"X", "bytes"), (["X"], "list")])
    def test_a_text_that_is_not_text_is_found_before_anything_is_written(self, installer, page, name, code, type_name):
        path = page("a\nMARK\nb\nc\nd\n")
        assert call(installer, name, path, code, "MARK") == [
            error_line(f"write() argument must be str, not {type_name}")]
        assert path.read_bytes() == b"a\nMARK\nb\nc\nd\n"
        assert only_file_left(path)
        # Without an anchor nothing would be written, so nothing is wrong.
        assert call(installer, name, path, code, "ANCHOR") == [not_found("ANCHOR")]

    def test_the_reported_type_name_is_the_one_write_would_give(self, installer, page):
        class AVeryLongNameForATextThatIsNotTextAtAllAndNeverWillBe:
            pass
        code = AVeryLongNameForATextThatIsNotTextAtAllAndNeverWillBe()
        with pytest.raises(TypeError) as write_error:
            io.TextIOWrapper(io.BytesIO(), encoding="utf-8").write(code)
        assert call(installer, "add_code_after_line", page("MARK\n"), code, "MARK") == [error_line(write_error.value)]

    @NEEDS_UTF8
    def test_a_file_that_does_not_decode_is_reported_and_untouched(self, installer, page):
        path = page(b"MARK \xff\n")
        (line,) = call(installer, "add_code_after_line", path, "X", "MARK")
        assert line == error_line("'utf-8' codec can't decode byte 0xff in position 5: invalid start byte")
        assert path.read_bytes() == b"MARK \xff\n"

    @pytest.mark.parametrize("name", INSERTIONS)
    def test_a_write_that_fails_midway_keeps_the_old_content(self, installer, page, name):
        path = page("a\nb\nMARK\nc\nd\ne\n")
        # A lone surrogate cannot be encoded: the file's own write fails after the lines before it.
        with pytest.raises(UnicodeEncodeError) as unencodable:
            "\udcff\n".encode(ENCODING)
        assert call(installer, name, path, "\udcff\n", "MARK") == [error_line(unencodable.value)]
        assert path.read_bytes() == b"a\nb\nMARK\nc\nd\ne\n"
        assert only_file_left(path)
        with rebound(installer, "open", open_failing_midway(OSError(errno.ENOSPC, "No space left on device"))):
            assert call(installer, name, path, "X\n", "MARK") == [error_line("[Errno 28] No space left on device")]
        assert path.read_bytes() == b"a\nb\nMARK\nc\nd\ne\n"
        assert only_file_left(path)

    def test_an_interrupt_is_not_caught(self, installer, page):
        path = page("MARK\nb\n")
        with rebound(installer, "open", open_failing_midway(KeyboardInterrupt())), printing(installer) as lines:
            with pytest.raises(KeyboardInterrupt):
                installer.add_code_after_line(path, "X", "MARK")
        assert lines == []
        assert path.read_bytes() == b"MARK\nb\n"
        assert only_file_left(path)

    def test_an_error_of_print_itself_is_reported_through_print(self, installer, page):
        said = []

        def fussy(*args):
            said.append(args)
            if len(said) == 1:
                raise ValueError("stdout is closed")
        with rebound(installer, "print", fussy):
            installer.add_code_after_line(page("a\n"), "X", "MARK")
        assert said == [not_found("MARK"), error_line("stdout is closed")]


class TestBlockRemoval:
    @pytest.mark.parametrize("name, content, markers, expected", [
        ("delete_blocks_from_html_file", "a\n<div>\nb\n", ["none"], "a\n<div>\nb\n"),
        ("delete_blocks_from_html_file", "a\r\nb\rc", [], "a\nb\nc"),
        ("delete_blocks_from_js_file", "a\nb\n", [""], ""),
        ("delete_blocks_from_html_file", "x\n<div id='ad'>ad</div>\nkept\n", ["id='ad'"], "x\nkept\n"),
        ("delete_blocks_from_html_file", "x\n<p id='ad'>\nkept\n", ["id='ad'"], "x\nkept\n"),
        ("delete_blocks_from_html_file", "<div id='ad'>\n<p>1</p>\n<p>2</p>\n</div>\nkept\n", ["id='ad'"], "kept\n"),
        ("delete_blocks_from_html_file", "<div id='ad'>\n<divider>\n</div>\n</div>\nkept\n", ["ad"], "kept\n"),
        ("delete_blocks_from_html_file", "<div id='ad'>\n<DIV>\n</div>\nkept\n", ["ad"], "kept\n"),
        ("delete_blocks_from_html_file", "<div id='ad'>\n< /div>\n</div >\n", ["ad"], ""),
        ("delete_blocks_from_html_file", "<div A>\n<div B>\n</div>\n</div>\nkept\n", ["A", "B"], "</div>\nkept\n"),
        ("delete_blocks_from_html_file", "a\n</div>\n<div X><div>\n</div></div></div>\nb\n", ["X"],
         "a\n</div>\nb\n"),
        ("delete_blocks_from_html_file", "keep\n<div X>\n<div>\n", ["X"], "keep\n"),
        ("delete_blocks_from_js_file", "function f() {\n  body();\n}\nkept();\n", ["function f"], "kept();\n"),
        ("delete_blocks_from_js_file", "f() {\n  s = '}';\n  more();\n}\nkept\n", ["f()"], "  more();\n}\nkept\n"),
        ("delete_blocks_from_js_file", "f() {\n}}\nkept\n", ["f()"], "kept\n"),
        ("delete_blocks_from_js_file", "a\ng() { h(); }\nkept\n", ["x", "g()"], "a\nkept\n"),
        pytest.param("delete_blocks_from_js_file", "é {\nü\n}\n中 😀\n", ["é"], "中 😀\n", marks=NEEDS_UTF8),
    ])
    def test_marked_blocks_are_dropped_and_the_rest_rewritten(self, installer, page, name, content, markers, expected):
        path = page(content)
        assert call(installer, name, path, markers) == []
        assert path.read_bytes() == platform(expected)
        assert only_file_left(path)

    @pytest.mark.parametrize("make_markers, expected", [
        (lambda: ("B",), "a\nc\n"),
        (lambda: {"B": 1}, "a\nc\n"),
        (lambda: "B", "a\nc\n"),
        # A one-shot iterator is used up by the first line.
        (lambda: iter(["B"]), "a\nB\nc\n"),
    ])
    def test_markers_may_be_any_iterable_walked_again_for_every_line(self, installer, page, make_markers, expected):
        path = page("a\nB\nc\n")
        assert call(installer, "delete_blocks_from_js_file", path, make_markers()) == []
        assert path.read_bytes() == platform(expected)


class TestBlockRemovalErrors:
    @pytest.mark.parametrize("name", REMOVALS)
    def test_a_missing_file_reaches_the_caller_and_is_not_created(self, installer, tmp_path, name):
        path = tmp_path / "missing.js"
        with printing(installer) as lines, pytest.raises(FileNotFoundError) as caught:
            getattr(installer, name)(path, ["x"])
        assert caught.value.filename == str(path)
        assert lines == [] and os.listdir(tmp_path) == []

    @pytest.mark.parametrize("name", REMOVALS)
    @pytest.mark.parametrize("markers, error, message", [
        ([5], TypeError, "'in <string>' requires string as left operand, not int"),
        (["a", None], TypeError, "'in <string>' requires string as left operand, not NoneType"),
        (7, TypeError, "'int' object is not iterable"),
    ])
    def test_bad_markers_reach_the_caller_and_the_file_is_untouched(self, installer, page, name, markers, error,
                                                                    message):
        path = page("line\r\n")
        with pytest.raises(error) as caught:
            getattr(installer, name)(path, markers)
        assert str(caught.value) == message
        assert path.read_bytes() == b"line\r\n"

    def test_markers_of_an_empty_file_are_never_walked(self, installer, page):
        path = page("")
        call(installer, "delete_blocks_from_html_file", path, 7)
        assert path.read_bytes() == b""

    @pytest.mark.parametrize("name", REMOVALS)
    def test_a_write_that_fails_midway_reaches_the_caller_and_keeps_the_old_content(self, installer, page, name):
        path = page("a\nb\nc\nd\n")
        error = OSError(errno.ENOSPC, "No space left on device")
        with rebound(installer, "open", open_failing_midway(error)), pytest.raises(OSError) as caught:
            getattr(installer, name)(path, ["c"])
        assert caught.value is error
        assert path.read_bytes() == b"a\nb\nc\nd\n"
        assert only_file_left(path)


class TestFileObjects:
    """Whatever `open` the namespace holds is used as a `with` statement would use it."""

    class Reader:
        def __init__(self, exits, swallow):
            self.exits, self.swallow = exits, swallow

        def __enter__(self):
            return self

        def __exit__(self, *exc):
            self.exits.append(exc[0])
            return self.swallow

        def readlines(self):
            raise OSError(errno.EIO, "Input/output error")

    @pytest.mark.parametrize("swallow, printed", [
        (False, "[Errno 5] Input/output error"),
        (True, "object of type 'NoneType' has no len()"),
    ])
    def test_exit_sees_the_reading_error_and_may_swallow_it(self, installer, page, swallow, printed):
        path, exits = page("MARK\n"), []
        with rebound(installer, "open", lambda *args: self.Reader(exits, swallow)):
            assert call(installer, "add_code_after_line", path, "X", "MARK") == [error_line(printed)]
            with pytest.raises(OSError if not swallow else TypeError) as caught:
                installer.delete_blocks_from_js_file(path, ["MARK"])
        assert str(caught.value) == (printed if not swallow else "'NoneType' object is not iterable")
        assert exits == [OSError, OSError]
        assert path.read_bytes() == b"MARK\n"

    @pytest.mark.parametrize("methods, message", [
        ({"__exit__": lambda self, *exc: None}, "'Plain' object does not support the context manager protocol"),
        ({"__enter__": lambda self: self},
         "'Plain' object does not support the context manager protocol (missed __exit__ method)"),
    ])
    def test_an_object_that_is_no_context_manager_is_refused(self, installer, page, methods, message):
        plain = type("Plain", (), methods)
        # Found on the type only, as the interpreter does: an instance attribute does not count.
        opened = plain()
        opened.__enter__ = opened.__exit__ = lambda *a: None
        with rebound(installer, "open", lambda *args: opened):
            assert call(installer, "add_code_after_line", page("MARK\n"), "X", "MARK") == [error_line(message)]


class TestSafeRewrite:
    @pytest.fixture
    def pauses(self, monkeypatch):
        taken = []
        monkeypatch.setattr(time, "sleep", taken.append)
        return taken

    def refusing(self, monkeypatch, times, error=PermissionError(errno.EACCES, "Access is denied")):
        real, tries = os.replace, []

        def replace(src, dst):
            tries.append((src, dst))
            if len(tries) <= times:
                raise error
            real(src, dst)
        monkeypatch.setattr(os, "replace", replace)
        return tries

    @pytest.mark.skipif(os.name == "nt", reason="POSIX permission bits")
    @pytest.mark.parametrize("mode", [0o640, 0o604, 0o755])
    def test_the_file_keeps_its_permission_bits(self, installer, page, mode):
        path = page("MARK\n")
        path.chmod(mode)
        call(installer, "add_code_after_line", path, "\nX\n", "MARK")
        call(installer, "delete_blocks_from_html_file", path, ["X"])
        assert stat.S_IMODE(os.stat(path).st_mode) == mode
        assert path.read_bytes() == platform("MARK\n")

    def test_a_symlinked_page_is_written_through_its_link(self, installer, tmp_path):
        target = tmp_path / "real" / "index.html"
        target.parent.mkdir()
        target.write_bytes(b"MARK\n")
        link = tmp_path / "index.html"
        try:
            link.symlink_to(target)
        except OSError:
            pytest.skip("symbolic links are not available")
        call(installer, "add_code_after_two_lines", link, "X\n", "MARK")
        assert link.is_symlink()
        assert target.read_bytes() == platform("MARK\nX\n")
        assert sorted(os.listdir(target.parent)) == ["index.html"]

    def test_a_refused_replace_is_tried_again_after_a_pause(self, installer, page, pauses, monkeypatch):
        path = page("MARK\n")
        tries = self.refusing(monkeypatch, times=2)
        assert call(installer, "add_code_after_line", path, "\nX\n", "MARK") == []
        assert path.read_bytes() == platform("MARK\nX\n")
        assert pauses == [0.05, 0.05]
        (tmp, dst), = set(tries)
        assert dst == os.path.realpath(path) and os.path.dirname(tmp) == os.path.dirname(dst)
        assert os.path.basename(tmp).startswith("page.html.") and tmp.endswith(".tmp")
        assert only_file_left(path)

    @pytest.mark.parametrize("name, args, rewritten", [
        ("add_code_after_line", ("\nX\n", "MARK"), "MARK\nX\n"),
        ("delete_blocks_from_js_file", (["MARK"],), ""),
    ])
    @pytest.mark.parametrize("error, tries", [
        # On Windows, a file another process holds open without leave to delete it.
        (PermissionError(errno.EACCES, "Access is denied"), 10),
        # A file that is a mount point of its own (bind-mounted into a container), from the
        # same file system or another one.
        (OSError(errno.EBUSY, "Device or resource busy"), 1),
        (OSError(errno.EXDEV, "Invalid cross-device link"), 1),
    ], ids=["held open", "mount point", "mount point of another file system"])
    def test_a_file_that_cannot_be_replaced_is_written_in_place(self, installer, page, pauses, monkeypatch, name, args,
                                                                rewritten, error, tries):
        """The name cannot be replaced but the file can be written: it is written as the plain
        rewrite writes it, once the platform has refused the replace to the end."""
        path = page("MARK\n")
        inode = os.stat(path).st_ino
        made = self.refusing(monkeypatch, times=100, error=error)
        assert call(installer, name, path, *args) == []
        assert len(made) == tries and pauses == [0.05] * (tries - 1)
        assert path.read_bytes() == platform(rewritten)
        assert os.stat(path).st_ino == inode
        assert only_file_left(path)

    def test_other_replace_errors_are_not_retried(self, installer, page, pauses, monkeypatch):
        path = page("MARK\n")
        tries = self.refusing(monkeypatch, times=1, error=OSError(errno.EIO, "Input/output error"))
        assert call(installer, "add_code_after_line", path, "X", "MARK") == [
            error_line("[Errno 5] Input/output error")]
        assert len(tries) == 1 and pauses == []
        assert path.read_bytes() == b"MARK\n" and only_file_left(path)


# Generated files: lines built from pieces that matter to the rules, with any line endings.
PIECES = [p for p in ["a", "b", " ", "é", "中", "😀", "MARK", "mark", "MARK ", "<div", "</div>", "<div id='x'>",
                      "<DIV>", "{", "}", "}}", "START", "\t"] if p.encode(ENCODING, "ignore").decode(ENCODING) == p]
lines_of_text = st.lists(st.lists(st.sampled_from(PIECES), max_size=5).map("".join), max_size=8)


@st.composite
def files(draw):
    """A file's bytes and the lines it was built from."""
    lines = draw(lines_of_text)
    endings = draw(st.one_of(st.sampled_from(["\n", "\r\n", "\r"]).map(lambda e: [e] * len(lines)),
                             st.lists(st.sampled_from(["\n", "\r\n", "\r"]), min_size=len(lines),
                                      max_size=len(lines))))
    text = "".join(line + ending for line, ending in zip(lines, endings))
    if lines and draw(st.booleans()):
        text = text[:-len(endings[-1])]  # the last line without a line break
    return text.encode(ENCODING), lines


@st.composite
def part_of_a_line(draw, lines):
    """A target that some line holds, so that most generated files have an anchor."""
    line = draw(st.sampled_from(lines))
    start = draw(st.integers(0, len(line)))
    return line[start:draw(st.integers(start, len(line)))]


NON_ASCII = [p for p in PIECES if not p.isascii()][-1]
targets = st.one_of(st.sampled_from(["MARK", "mark", "", "ARK m", "MARK ", NON_ASCII, "<div"]),
                    st.lists(st.sampled_from(PIECES), max_size=2).map("".join), st.just(5))
codes = st.one_of(st.lists(st.sampled_from(PIECES + ["\n", "\r"]), max_size=4).map("".join),
                  st.sampled_from([5, None, b"X\n"]))
markers = st.one_of(st.lists(st.one_of(st.sampled_from(PIECES + [""]), st.just(5)), max_size=3),
                    st.lists(st.sampled_from(PIECES), max_size=3).map(tuple))


def side_by_side(installer_model, name, content, *args):
    """Runs the module, then the model, on the same file with the same content; answers what
    each left behind: file bytes, printed lines, error, folder listing."""
    outcomes = []
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "page.txt")
        for installer in (Tesselon_installer, installer_model):
            with open(path, "wb") as file:
                file.write(content)
            error = None
            with printing(installer) as lines:
                try:
                    getattr(installer, name)(path, *args)
                except Exception as e:
                    error = (type(e), str(e))
            with open(path, "rb") as file:
                outcomes.append((file.read(), lines, error, os.listdir(folder)))
    return outcomes


class TestAgainstTheModel:
    @EXAMPLES
    @given(name=st.sampled_from(INSERTIONS), file=files(), code=codes, data=st.data())
    def test_insertion(self, installer_model, name, file, code, data):
        content, lines = file
        anchored = st.one_of(targets, part_of_a_line(lines), part_of_a_line(lines)) if lines else targets
        target = data.draw(anchored, label="target")
        module, reference = side_by_side(installer_model, name, content, code, target)
        assert module == reference

    @EXAMPLES
    @given(name=st.sampled_from(REMOVALS), file=files(), start_markers=markers)
    def test_block_removal(self, installer_model, name, file, start_markers):
        module, reference = side_by_side(installer_model, name, file[0], start_markers)
        assert module == reference
