"""Files are never left emptied or half-written by a failure: the host's page under the
installer's rewrites (a write that fails midway or at the close, a folder that refuses new
files, a file that vanishes between the read and the write, a process killed in the middle of
a write), and the host's settings file under the strategy (which empties it only once the
record was read). Each case runs the C++ module and the model alike."""

import errno
import os
import signal
import subprocess
import sys
import tempfile
import textwrap

import pytest

import Tesselon_installer
from fakes import Host
from helpers import differential, run_call
from test_installer import HalfWriter, error_line, printing, rebound

INSERTIONS = ["add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"]
REMOVALS = ["delete_blocks_from_html_file", "delete_blocks_from_js_file"]
ORIGINAL = b"<div id='ad'>\nMARK {\n}\n</div>\nkept\n"


def arguments(name):
    return ("\nX\n", "MARK") if name in INSERTIONS else (["MARK"],)


@pytest.fixture(params=["module", "model"])
def installer(request, model):
    return Tesselon_installer if request.param == "module" else model


def run(installer, name, path):
    """Calls `name` on the page; answers what it printed and what it raised."""
    error = None
    with printing(installer) as lines:
        try:
            getattr(installer, name)(str(path), *arguments(name))
        except Exception as e:  # the outcome, checked by the test
            error = e
    return lines, error


def outcome_of_failure(name, lines, error, expected):
    """An insertion reports the failure as its printed line; a removal raises it."""
    if name in INSERTIONS:
        assert error is None and lines == [error_line(expected)]
    else:
        assert lines == [] and str(error) == str(expected)


def opener(on_write=None, on_read_exit=None):
    """An `open` for the namespace: files opened for writing are handed to `on_write(file)`;
    a file opened for reading runs `on_read_exit()` once it is closed."""
    real = open

    class Reading:
        def __init__(self, file):
            self.file = file

        def __enter__(self):
            return self.file.__enter__()

        def __exit__(self, *exc):
            self.file.__exit__(*exc)
            on_read_exit()

    def fake(file, mode="r", *args, **kwargs):
        opened = real(file, mode, *args, **kwargs)
        if "w" in mode:
            return on_write(opened) if on_write else opened
        return Reading(opened) if on_read_exit else opened
    return fake


class FailingClose(HalfWriter):
    """Takes every line, then fails as the buffered data is flushed on closing: a full disk."""

    def writelines(self, lines):
        self.file.writelines(lines)

    def __exit__(self, *exc):
        self.file.close()
        raise self.error


class TestThePage:
    @pytest.mark.parametrize("name", INSERTIONS + REMOVALS)
    @pytest.mark.parametrize("failure", ["half written", "close fails", "interrupted"])
    def test_a_write_that_fails_keeps_the_old_content(self, installer, page, name, failure):
        path = page(ORIGINAL)
        error = KeyboardInterrupt() if failure == "interrupted" else OSError(errno.ENOSPC, "No space left on device")
        writer = FailingClose if failure == "close fails" else HalfWriter
        with rebound(installer, "open", opener(on_write=lambda file: writer(file, error))):
            if failure == "interrupted":
                with pytest.raises(KeyboardInterrupt), printing(installer):
                    getattr(installer, name)(str(path), *arguments(name))
            else:
                outcome_of_failure(name, *run(installer, name, path), error)
        assert path.read_bytes() == ORIGINAL
        assert os.listdir(path.parent) == [path.name]

    @pytest.mark.parametrize("name", INSERTIONS + REMOVALS)
    def test_a_folder_that_refuses_new_files(self, installer, page, name, monkeypatch):
        path = page(ORIGINAL)
        refused = PermissionError(errno.EACCES, "Permission denied")

        def mkstemp(*args, **kwargs):
            raise refused
        monkeypatch.setattr(tempfile, "mkstemp", mkstemp)
        outcome_of_failure(name, *run(installer, name, path), refused)
        assert path.read_bytes() == ORIGINAL
        assert os.listdir(path.parent) == [path.name]

    @pytest.mark.skipif(os.name == "nt" or os.geteuid() == 0, reason="needs POSIX permissions that bind the user")
    @pytest.mark.parametrize("name", INSERTIONS + REMOVALS)
    def test_a_read_only_folder(self, installer, page, name):
        path = page(ORIGINAL)
        path.parent.chmod(0o555)
        try:
            lines, error = run(installer, name, path)
        finally:
            path.parent.chmod(0o755)
        assert isinstance(error, PermissionError) or lines[0][0].startswith("An error occurred: [Errno 13]")
        assert path.read_bytes() == ORIGINAL

    @pytest.mark.parametrize("name", INSERTIONS + REMOVALS)
    @pytest.mark.parametrize("step", ["chmod", "stat", "replace"])
    def test_a_failure_after_the_write_keeps_the_old_content(self, installer, page, name, step, monkeypatch):
        path = page(ORIGINAL)
        failure = OSError(errno.EIO, f"{step} failed")

        real = getattr(os, step)

        def refuse(target, *args, **kwargs):
            # Only the rewrite's own use: the page's permission bits, the temporary file's.
            if step != "stat" or str(target) == str(path):
                raise failure
            return real(target, *args, **kwargs)
        monkeypatch.setattr(os, step, refuse)
        outcome_of_failure(name, *run(installer, name, path), failure)
        assert path.read_bytes() == ORIGINAL
        assert os.listdir(path.parent) == [path.name]

    @pytest.mark.parametrize("name", INSERTIONS + REMOVALS)
    def test_a_temporary_file_that_cannot_be_removed_hides_nothing(self, installer, page, name, monkeypatch):
        """The failure that ended the rewrite is the one reported, not the failed clean-up."""
        path = page(ORIGINAL)
        failure = OSError(errno.EXDEV, "Invalid cross-device link")

        def replace(*args):
            raise failure

        def remove(*args):
            raise PermissionError(errno.EACCES, "cannot remove")
        monkeypatch.setattr(os, "replace", replace)
        monkeypatch.setattr(os, "remove", remove)
        outcome_of_failure(name, *run(installer, name, path), failure)
        assert path.read_bytes() == ORIGINAL
        (left,) = [p for p in os.listdir(path.parent) if p != path.name]
        assert left.startswith(path.name + ".") and left.endswith(".tmp")

    @pytest.mark.parametrize("name", INSERTIONS + REMOVALS)
    def test_a_page_that_vanishes_between_the_read_and_the_write(self, installer, page, name):
        """Whoever removed the page meant it: nothing is brought back, nothing is left."""
        path = page(ORIGINAL)
        with rebound(installer, "open", opener(on_read_exit=lambda: os.remove(path))):
            lines, error = run(installer, name, path)
        outcome_of_failure(name, lines, error, FileNotFoundError(errno.ENOENT, "No such file or directory", str(path)))
        assert os.listdir(path.parent) == []

    @pytest.mark.parametrize("name", INSERTIONS + REMOVALS)
    def test_a_page_replaced_between_the_read_and_the_write(self, installer, page, name):
        """The page another program wrote meanwhile is replaced whole by the rewrite of what was
        read, never mixed with it."""
        path = page(ORIGINAL)
        run(installer, name, path)
        rewritten = path.read_bytes()
        path.write_bytes(ORIGINAL)
        with rebound(installer, "open", opener(on_read_exit=lambda: path.write_bytes(b"another page\n" * 50))):
            assert run(installer, name, path) == ([], None)
        assert path.read_bytes() == rewritten
        assert os.listdir(path.parent) == [path.name]


# A child process rewrites the page and is killed by a signal in the middle of writing it.
KILLED_SCRIPT = """
import os, signal, sys
sys.path[:0] = {path!r}
import {module} as installer
real_open = open

class Dying:
    def __init__(self, file):
        self.file = file
    def __enter__(self):
        return self
    def __exit__(self, *exc):
        self.file.close()
    def writelines(self, lines):
        lines = list(lines)
        self.file.writelines(lines[:2])
        self.file.flush()
        os.kill(os.getpid(), signal.SIGKILL)

def fake(file, mode="r", *args, **kwargs):
    opened = real_open(file, mode, *args, **kwargs)
    return Dying(opened) if "w" in mode else opened

installer.open = fake
installer.print = lambda *args: None
getattr(installer, {name!r})({page!r}, *{args!r})
"""


@pytest.mark.skipif(os.name == "nt", reason="kills the child with SIGKILL")
@pytest.mark.parametrize("implementation", ["module", "model"])
@pytest.mark.parametrize("name", ["add_code_after_line", "delete_blocks_from_js_file"])
def test_a_process_killed_in_the_middle_of_a_rewrite_leaves_the_page_whole(tmp_path, implementation, name):
    page_path = tmp_path / "page.html"
    page_path.write_bytes(ORIGINAL)
    if implementation == "module":
        path, module = [os.path.dirname(Tesselon_installer.__file__)], "Tesselon_installer"
    else:
        path, module = [os.path.join(os.path.dirname(__file__), "model")], "installer_model"
    script = tmp_path / "script.py"
    script.write_text(textwrap.dedent(KILLED_SCRIPT).format(path=path, module=module, name=name,
                                                            page=str(page_path), args=arguments(name)))
    done = subprocess.run([sys.executable, str(script)], cwd=tmp_path, capture_output=True, timeout=120)
    assert done.returncode == -signal.SIGKILL, done.stderr
    assert page_path.read_bytes() == ORIGINAL
    # What was half written lies in a temporary file of its own beside the page.
    leftovers = [p for p in os.listdir(tmp_path) if p not in ("page.html", "script.py", "index.html")]
    assert len(leftovers) == 1 and leftovers[0].startswith("page.html.")


# ---------------------------------------------------------------- the settings file

RECORD = '{"wait": 2}'


@pytest.fixture
def settings_file(tmp_path, monkeypatch):
    monkeypatch.setenv("APPDATA", str(tmp_path))
    path = tmp_path / "Parlaywise_Roulette" / "form_data.txt"
    path.parent.mkdir()
    return path


def settings_session(make_open):
    """A session of one pass whose `open` misbehaves as `make_open(real open)` says."""
    def make():
        h = Host(upcoming=[1])
        h.bind("scan_n_numbers", h.recorder("scan_n_numbers"))
        h.bind("open", make_open(open))
        return h
    return make


SESSION = ("casino", "table", "EUR", 1, 100, 20, 10, 0, "player@example.com", "v1", False)


class TestTheSettingsFile:
    @pytest.mark.parametrize("failure", [PermissionError(errno.EACCES, "Permission denied"),
                                         OSError(errno.EROFS, "Read-only file system"), KeyboardInterrupt()],
                             ids=["permission", "read-only", "interrupt"])
    def test_a_record_that_cannot_be_consumed_stays(self, impl, ref, settings_file, failure):
        """The truncation is refused: the record is still there for the next session."""
        def make_open(real):
            def fake(file, mode="r", *args, **kwargs):
                if "w" in mode:
                    raise failure
                return real(file, mode, *args, **kwargs)
            return fake

        if isinstance(failure, KeyboardInterrupt):
            for module in (impl, ref):
                settings_file.write_text(RECORD)
                with pytest.raises(KeyboardInterrupt):
                    run_call(module, settings_session(make_open)(), "Tesselon_Strategy", SESSION)
                assert settings_file.read_text() == RECORD
            return
        actual, expected = differential(impl, ref, settings_session(make_open), "Tesselon_Strategy", *SESSION,
                                        setup=lambda: settings_file.write_text(RECORD))
        assert actual.error is failure
        assert settings_file.read_text() == RECORD

    @pytest.mark.parametrize("content", ["{", "\n", '{"wait": 2'])
    def test_a_record_that_does_not_decode_stays(self, impl, ref, settings_file, content):
        actual, expected = differential(impl, ref, settings_session(lambda real: real), "Tesselon_Strategy",
                                        *SESSION, setup=lambda: settings_file.write_text(content))
        assert isinstance(actual.error, ValueError)
        assert settings_file.read_text() == content

    def test_a_file_that_vanishes_after_the_read(self, impl, ref, settings_file):
        """The record was read, so it is consumed: the file is left empty, as after any session."""
        def make_open(real):
            def fake(file, mode="r", *args, **kwargs):
                if "w" in mode and os.path.exists(file):
                    os.remove(file)
                return real(file, mode, *args, **kwargs)
            return fake
        actual, expected = differential(impl, ref, settings_session(make_open), "Tesselon_Strategy", *SESSION,
                                        setup=lambda: settings_file.write_text(RECORD))
        assert actual.error is None
        assert settings_file.read_text() == ""
