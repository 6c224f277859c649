"""Files are never left emptied or half-written by a failure: the host's page under the
installer's rewrites (a write that fails midway or at the close, a folder that refuses new
files, a file that vanishes between the read and the write, a process killed in the middle of
a write), every kind of file a rewrite may meet, which keeps all but its content, and the host's
settings file under the strategy (which empties it only once the record was read). Each case
runs the C++ module and the model alike."""

import contextlib
import errno
import io
import json
import os
import pathlib
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time

import pytest

import Tesselon_installer
from support import children
from support.differential import differential, run_call
from support.fakes import Host
from support.installer import HalfWriter, error_line, platform, printing, rebound

INSERTIONS = ["add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"]
REMOVALS = ["delete_blocks_from_html_file", "delete_blocks_from_js_file"]
# Mixed line endings and no final one: what is put back must be the old bytes, not a rewrite of them.
ORIGINAL = b"<div id='ad'>\r\nMARK {\n}\r\n</div>\nkept"


def arguments(name):
    return ("\nX\n", "MARK") if name in INSERTIONS else (["MARK"],)


# What each function makes of ORIGINAL.
REWRITTEN = {
    "add_code_after_line": platform("<div id='ad'>\nMARK {\nX\n}\n</div>\nkept"),
    "add_code_after_two_lines": platform("<div id='ad'>\nMARK {\n}\n\nX\n</div>\nkept"),
    "add_code_after_three_lines": platform("<div id='ad'>\nMARK {\n}\n</div>\nkept\nX\n"),
    "delete_blocks_from_html_file": platform("<div id='ad'>\n}\n</div>\nkept"),
    "delete_blocks_from_js_file": platform("<div id='ad'>\n</div>\nkept"),
}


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


def emptied_then_failing(file, error):
    """An `open` that fails after it has emptied the file, as `open(path, "w", encoding=...)`
    does with an unknown encoding."""
    file.close()
    raise error


class FailingClose(HalfWriter):
    """Takes every line, then fails as the buffered data is flushed on closing: a full disk."""

    def writelines(self, lines):
        self.file.writelines(lines)

    def __exit__(self, *exc):
        self.file.close()
        raise self.error


class TestThePage:
    @pytest.mark.parametrize("name", INSERTIONS + REMOVALS)
    @pytest.mark.parametrize("failure", ["half written", "close fails", "interrupted", "open fails"])
    @pytest.mark.parametrize("linked", [False, True], ids=["replaced", "in place"])
    def test_a_write_that_fails_keeps_the_old_content(self, installer, page, name, failure, linked):
        """A second name makes the rewrite write into the file itself: the old bytes go back."""
        path = page(ORIGINAL)
        names = [path.name]
        if linked:
            os.link(path, path.parent / "other.html")
            names.append("other.html")
        error = KeyboardInterrupt() if failure == "interrupted" else OSError(errno.ENOSPC, "No space left on device")
        writer = {"close fails": FailingClose, "open fails": emptied_then_failing}.get(failure, HalfWriter)
        with rebound(installer, "open", opener(on_write=lambda file: writer(file, error))):
            if failure == "interrupted":
                with pytest.raises(KeyboardInterrupt), printing(installer):
                    getattr(installer, name)(str(path), *arguments(name))
            else:
                outcome_of_failure(name, *run(installer, name, path), error)
        assert all((path.parent / other).read_bytes() == ORIGINAL for other in names)
        assert sorted(os.listdir(path.parent)) == sorted(names)

    @pytest.mark.parametrize("name", INSERTIONS + REMOVALS)
    @pytest.mark.parametrize("refused", [PermissionError(errno.EACCES, "Permission denied"),
                                         OSError(errno.ENAMETOOLONG, "File name too long")],
                             ids=["folder", "name"])
    def test_a_temporary_file_that_cannot_be_made_means_writing_in_place(self, installer, page, name, refused,
                                                                         monkeypatch):
        path = page(ORIGINAL)
        inode = os.stat(path).st_ino

        def mkstemp(*args, **kwargs):
            raise refused
        monkeypatch.setattr(tempfile, "mkstemp", mkstemp)
        assert run(installer, name, path) == ([], None)
        assert path.read_bytes() == REWRITTEN[name]
        assert os.stat(path).st_ino == inode
        assert os.listdir(path.parent) == [path.name]

    @pytest.mark.parametrize("name", INSERTIONS + REMOVALS)
    @pytest.mark.parametrize("step", ["fchmod", "stat", "replace"])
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
        failure = OSError(errno.EIO, "Input/output error")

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


def importable(implementation):
    """Where a child process finds the implementation, and its import name."""
    if implementation == "module":
        return [os.path.dirname(Tesselon_installer.__file__)], "Tesselon_installer"
    return [os.path.join(os.path.dirname(__file__), "model")], "installer_model"


@pytest.mark.skipif(os.name == "nt", reason="kills the child with SIGKILL")
@pytest.mark.parametrize("implementation", ["module", "model"])
@pytest.mark.parametrize("name", ["add_code_after_line", "delete_blocks_from_js_file"])
def test_a_process_killed_in_the_middle_of_a_rewrite_leaves_the_page_whole(tmp_path, implementation, name):
    page_path = tmp_path / "page.html"
    page_path.write_bytes(ORIGINAL)
    killed_in_the_middle(implementation, name, page_path)
    assert page_path.read_bytes() == ORIGINAL
    # What was half written lies in a temporary file of its own beside the page.
    leftovers = [p for p in os.listdir(tmp_path) if p not in ("page.html", "index.html")]
    assert len(leftovers) == 1 and leftovers[0].startswith("page.html.")


# ---------------------------------------------------------------- kinds of file

# A rewrite changes the content and nothing else the plain rewrite (open for writing, write,
# close) would keep. Where it replaces the file by rename, only the inode is new.
NORMAL_USER = 65534
IS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
CLEANED = REWRITTEN["delete_blocks_from_js_file"]


@pytest.fixture
def site():
    """A folder of its own that a normal user can reach (pytest's folders are private)."""
    parent = tempfile.mkdtemp()
    os.chmod(parent, 0o755)
    folder = pathlib.Path(parent) / "site"
    folder.mkdir(mode=0o755)
    yield folder
    folder.chmod(0o755)
    shutil.rmtree(parent)


def needs_root():
    if not IS_ROOT:
        pytest.skip("only root can give a file to another user")


def own(*paths):
    """Gives the paths to the normal user, so that their permission bits bind that user."""
    for path in paths if IS_ROOT else ():
        os.chown(path, NORMAL_USER, NORMAL_USER)


def regular(site):
    path = site / "page.html"
    path.write_bytes(ORIGINAL)
    return path


def read_only_file(site):
    path = regular(site)
    own(site, path)
    path.chmod(0o444)
    return path


def read_only_folder(site):
    path = regular(site)
    own(site, path)
    site.chmod(0o555)
    return path


def another_users_writable_file(site):
    needs_root()
    path = regular(site)
    own(site)
    path.chmod(0o666)
    return path


def fifo(site):
    path = site / "page.html"
    os.mkfifo(path)
    return path


def character_device(site):
    if not IS_ROOT:
        # A normal user cannot replace it: its folder refuses new files.
        return pathlib.Path(os.devnull)
    path = site / "page.html"
    os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 3))  # the null device
    return path


def hard_link(site):
    path = regular(site)
    os.link(path, site / "other.html")
    return path


def another_users_file(site):
    needs_root()
    path = regular(site)
    os.chown(path, NORMAL_USER, NORMAL_USER)
    return path


def extended_attribute(site):
    path = regular(site)
    try:
        os.setxattr(path, "user.origin", b"host")
    except (AttributeError, OSError) as e:
        pytest.skip(f"no user extended attributes here: {e}")
    return path


def long_name(site):
    path = site / ("p" * 245 + ".html")
    path.write_bytes(ORIGINAL)
    return path


def kept(path):
    """All that the rewrite must leave as it was, the inode included."""
    st = os.stat(path)
    try:
        attributes = sorted((name, os.getxattr(path, name)) for name in os.listxattr(path))
    except (AttributeError, OSError):
        attributes = None
    return {"inode": st.st_ino, "links": st.st_nlink, "kind": stat.S_IFMT(st.st_mode),
            "mode": stat.S_IMODE(st.st_mode), "owner": (st.st_uid, st.st_gid), "device": st.st_rdev,
            "xattrs": attributes}


# The standard modules a rewrite uses are imported first: the interpreter's own files may lie
# where a normal user cannot read them.
AS_NORMAL_USER = """
import errno, io, json, os, stat, sys, tempfile, time
sys.path[:0] = {path!r}
import {module} as installer
printed = []
installer.print = lambda *args: printed.append(list(args))
if os.geteuid() == 0:
    os.setgroups([])
    os.setegid({uid})
    os.seteuid({uid})
try:
    getattr(installer, {name!r})({page!r}, *{args!r})
    error = None
except Exception as e:
    error = [type(e).__name__, str(e)]
print(json.dumps([printed, error]))
"""


def run_as_normal_user(installer, name, path):
    """Runs the function in a child process that has dropped to a normal user (when it was
    root: root ignores permission bits). Answers what it printed and what it raised, as text."""
    search, module = importable("module" if installer is Tesselon_installer else "model")
    script = AS_NORMAL_USER.format(path=search, module=module, uid=NORMAL_USER, name=name, page=str(path),
                                   args=arguments(name))
    done = children.python("-c", script, env=children.environment(PYTHONDONTWRITEBYTECODE="1"))
    printed, error = json.loads(done.stdout.splitlines()[-1])
    return [tuple(line) for line in printed], error and tuple(error)


class FifoPeer(threading.Thread):
    """The other end of a FIFO: writes the page for the rewrite's reading, then collects what
    the rewrite writes until it closes, for a few seconds at most."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.path, self.received = path, b""

    def run(self):
        import fcntl  # POSIX only, as FIFOs are
        import termios
        deadline = time.monotonic() + 10
        writer = os.open(self.path, os.O_WRONLY)  # waits for the rewrite to open it for reading
        os.write(writer, ORIGINAL)
        # Closed once the rewrite has taken every byte, so that none is left for our reader.
        while struct.unpack("i", fcntl.ioctl(writer, termios.FIONREAD, b"\0" * 4))[0] and time.monotonic() < deadline:
            time.sleep(0.01)
        os.close(writer)
        # Not waiting for a writer; select() then waits for one that writes or closes.
        reader = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
        try:
            while time.monotonic() < deadline:
                if select.select([reader], [], [], 0.1)[0]:
                    chunk = os.read(reader, 1 << 16)
                    if not chunk:
                        return
                    self.received += chunk
        finally:
            os.close(reader)


@pytest.mark.skipif(os.name == "nt", reason="POSIX kinds of file, owners and permission bits")
@pytest.mark.timeout(60)
@pytest.mark.parametrize("make, who, inode, outcome", [
    (regular, "caller", "new", "rewritten"),
    (read_only_file, "normal user", "kept", "refused"),
    (read_only_folder, "normal user", "kept", "rewritten"),
    (another_users_writable_file, "normal user", "kept", "rewritten"),
    (fifo, "caller", "kept", "rewritten"),
    (character_device, "caller", "kept", "rewritten"),
    (hard_link, "caller", "kept", "rewritten"),
    (another_users_file, "caller", "new", "rewritten"),
    (extended_attribute, "caller", "kept", "rewritten"),
    (long_name, "caller", "kept", "rewritten"),
], ids=lambda value: getattr(value, "__name__", None))
def test_a_rewrite_keeps_everything_but_the_content(installer, site, make, who, inode, outcome):
    path = make(site)
    names = sorted(os.listdir(site))
    before = kept(path)
    name = "delete_blocks_from_js_file"
    peer = FifoPeer(path) if stat.S_ISFIFO(before["kind"]) else None
    if who == "normal user":
        result = run_as_normal_user(installer, name, path)
    else:
        if peer:
            peer.start()
        lines, error = run(installer, name, path)
        result = lines, error and (type(error).__name__, str(error))
    if outcome == "refused":
        assert result == ([], ("PermissionError", f"[Errno 13] Permission denied: {str(path)!r}"))
        assert path.read_bytes() == ORIGINAL
    else:
        assert result == ([], None)
        if peer:
            peer.join(15)
            assert not peer.is_alive() and peer.received == CLEANED
        elif stat.S_ISREG(before["kind"]):
            assert all((site / other).read_bytes() == CLEANED for other in names)
    after = kept(path)
    assert (after["inode"] != before["inode"]) == (inode == "new")
    assert {**after, "inode": None} == {**before, "inode": None}
    assert sorted(os.listdir(site)) == names


@pytest.mark.skipif(os.name == "nt", reason="POSIX permission bits")
@pytest.mark.parametrize("name", INSERTIONS + REMOVALS)
def test_a_read_only_file_is_refused_with_the_plain_rewrite_s_error(installer, site, name):
    path = read_only_file(site)
    printed, error = run_as_normal_user(installer, name, path)
    refused = f"[Errno 13] Permission denied: {str(path)!r}"
    if name in INSERTIONS:
        assert (printed, error) == ([error_line(refused)], None)
    else:
        assert (printed, error) == ([], ("PermissionError", refused))
    assert path.read_bytes() == ORIGINAL


def system_command(*args):
    """Runs a system tool as root; skips the test where it is missing or refused."""
    needs_root()
    if shutil.which(args[0]) is None or subprocess.run(args, capture_output=True).returncode:
        pytest.skip(f"{' '.join(map(str, args))} is not available here")


@contextlib.contextmanager
def inode_flag(flag, path):
    system_command("chattr", "+" + flag, path)
    try:
        yield path
    finally:
        subprocess.run(["chattr", "-" + flag, path], check=True)


@contextlib.contextmanager
def bind_mounted(path):
    """The page as a container sees a single file mounted into it: a mount point of its own,
    whose content lies in a file outside the folder."""
    source = path.parent.parent / "outside.html"
    source.write_bytes(path.read_bytes())
    system_command("mount", "--bind", source, path)
    try:
        yield source
    finally:
        subprocess.run(["umount", path], check=True)


# What the plain rewrite would do with each: refuse (the error names the file) or write.
SYSTEM_KEPT = [
    ("append only", lambda path: inode_flag("a", path), "refused"),
    ("immutable", lambda path: inode_flag("i", path), "refused"),
    ("bind-mounted", bind_mounted, "rewritten"),
]


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="Linux inode flags and mounts")
@pytest.mark.parametrize("keep, outcome", [case[1:] for case in SYSTEM_KEPT], ids=[case[0] for case in SYSTEM_KEPT])
@pytest.mark.parametrize("name", ["add_code_after_line", "delete_blocks_from_js_file"])
def test_a_file_the_system_keeps_from_being_replaced_is_rewritten_as_the_plain_rewrite_would(
        installer, tmp_path, monkeypatch, keep, outcome, name):
    """Such a file may pass every check, yet a rename over it is refused: the plain rewrite's
    outcome follows, and nothing is left beside the file."""
    path = tmp_path / "site" / "page.html"
    path.parent.mkdir()
    path.write_bytes(ORIGINAL)
    monkeypatch.setattr(time, "sleep", lambda seconds: None)  # the pauses between refused replaces
    with keep(path) as content:
        lines, error = run(installer, name, path)
        written = content.read_bytes()
        assert os.listdir(path.parent) == [path.name]
    if outcome == "refused":
        outcome_of_failure(name, lines, error, PermissionError(errno.EPERM, "Operation not permitted", str(path)))
        assert written == ORIGINAL
    else:
        assert (lines, error) == ([], None)
        assert written == REWRITTEN[name]


def unavailable(name):
    return lambda monkeypatch: monkeypatch.delattr(os, name, raising=False)


def failing(name, code):
    def fail(*args):
        raise OSError(code, os.strerror(code))
    return lambda monkeypatch: monkeypatch.setattr(os, name, fail, raising=False)


@pytest.mark.skipif(os.name == "nt", reason="POSIX owners")
@pytest.mark.parametrize("owner, platform_change, inode", [
    # Where the platform cannot tell, there are no attributes to lose.
    ("caller", unavailable("listxattr"), "new"),
    # A file system that keeps no attributes says so.
    ("caller", failing("listxattr", errno.ENOTSUP), "new"),
    ("caller", failing("listxattr", errno.EIO), "kept"),
    # A file of the caller's own needs no change of owner.
    ("caller", unavailable("fchown"), "new"),
    ("another user", failing("fchown", errno.EPERM), "kept"),
    ("another user", unavailable("fchown"), "kept"),
    # The owner is given through the descriptor, never by name.
    ("another user", unavailable("chown"), "new"),
], ids=["no listxattr", "xattrs not supported", "xattrs unknown", "no fchown, own file", "fchown refused",
        "no fchown, another user's file", "no chown"])
def test_what_the_platform_offers_decides_between_rename_and_in_place(installer, page, monkeypatch, owner,
                                                                      platform_change, inode):
    path = page(ORIGINAL)
    if owner == "another user":
        needs_root()
        os.chown(path, NORMAL_USER, NORMAL_USER)
    before = kept(path)
    with monkeypatch.context() as changed:
        platform_change(changed)
        assert run(installer, "delete_blocks_from_js_file", path) == ([], None)
    after = kept(path)
    assert path.read_bytes() == CLEANED
    assert (after["inode"] != before["inode"]) == (inode == "new")
    assert after["owner"] == before["owner"]
    assert os.listdir(path.parent) == [path.name]


# ---------------------------------------------------------------- folders others may change

def strike_while_written(file, strike):
    """A file open for writing that lets `strike()` act first, while the file is open."""
    class Written:
        def __enter__(self):
            return self

        def __exit__(self, *exc):
            file.close()

        def writelines(self, lines):
            strike()
            file.writelines(lines)
    return Written()


# The owner of the page's folder, as a process of the normal user's: each time it is told, it
# takes every temporary file from the folder and leaves a symbolic link to the victim in its
# place; it answers the names it took.
FOLDER_OWNER = """
import json, os, sys
folder, victim = sys.argv[1:]
os.setgroups([])
os.setgid({uid})
os.setuid({uid})
print("ready", flush=True)
for order in sys.stdin:
    taken = sorted(name for name in os.listdir(folder) if name.endswith(".tmp"))
    for name in taken:
        os.rename(os.path.join(folder, name), os.path.join(folder, "taken-" + name))
        os.symlink(victim, os.path.join(folder, name))
    print(json.dumps(taken), flush=True)
"""


@contextlib.contextmanager
def folder_owner(folder, victim):
    """Answers a function that has the folder's owner strike at once and answers what it took."""
    with children.started("-c", FOLDER_OWNER.format(uid=NORMAL_USER), str(folder), str(victim),
                          stdin=subprocess.PIPE, stderr=None, text=True) as child:
        assert child.stdout.readline() == "ready\n"

        def strike():
            child.stdin.write("now\n")
            child.stdin.flush()
            return json.loads(child.stdout.readline())
        yield strike
        child.stdin.close()
        child.wait(30)


@pytest.mark.skipif(os.name == "nt", reason="POSIX owners and symbolic links")
@pytest.mark.timeout(60)
@pytest.mark.parametrize("name", ["add_code_after_line", "delete_blocks_from_js_file"])
def test_the_folder_s_owner_cannot_turn_a_rewrite_against_another_file(installer, site, name):
    """Root rewrites a page in a folder of the normal user's, who acts while the content is
    written. Written in place, as the plain rewrite writes it, the page keeps all but its
    content, and no other file is touched, then or at the next rewrite."""
    needs_root()
    page = site / "index.html"
    page.write_bytes(ORIGINAL)
    page.chmod(0o666)
    os.chown(page, NORMAL_USER, NORMAL_USER)
    os.chown(site, NORMAL_USER, NORMAL_USER)
    victim = site.parent / "secret"
    victim.write_bytes(b"root only\n")
    victim.chmod(0o600)
    victim_before, page_before = kept(victim), kept(page)
    with folder_owner(site, victim) as strike:
        with rebound(installer, "open", opener(on_write=lambda file: strike_while_written(file, strike))):
            assert run(installer, name, page) == ([], None)
    assert kept(victim) == victim_before and victim.read_bytes() == b"root only\n"
    assert not page.is_symlink() and kept(page) == page_before
    assert page.read_bytes() == REWRITTEN[name]
    assert os.listdir(site) == ["index.html"]
    assert run(installer, "delete_blocks_from_html_file", page) == ([], None)
    assert kept(victim) == victim_before and victim.read_bytes() == b"root only\n"


def swapped(folder, swap):
    """Swaps the temporary file in the folder for another entry of the same name; answers that name."""
    (tmp,) = [entry for entry in os.listdir(folder) if entry.endswith(".tmp")]
    os.rename(folder / tmp, folder / "moved")
    swap(folder / tmp)
    return tmp


@pytest.mark.skipif(os.name == "nt", reason="POSIX owners and symbolic links")
@pytest.mark.parametrize("moment", ["made", "written"])
@pytest.mark.parametrize("swap", ["symlink", "another file"])
def test_a_temporary_file_swapped_for_another_is_neither_changed_nor_moved_nor_removed(installer, tmp_path, monkeypatch,
                                                                                       moment, swap):
    """However the temporary name came to name something else, the rewrite changes, moves and
    removes nothing of what it now names, and writes the page in place."""
    site = tmp_path / "site"
    site.mkdir()
    page = regular(site)
    page.chmod(0o640)
    own(page)  # an owner to give the new file, where the caller may
    victim = tmp_path / "victim"
    victim.write_bytes(b"victim\n")
    victim.chmod(0o600)
    victim_before, page_before = kept(victim), kept(page)
    put = {"symlink": lambda tmp: tmp.symlink_to(victim),
           "another file": lambda tmp: tmp.write_bytes(b"another\n")}[swap]
    names = []
    if moment == "made":
        real = tempfile.mkstemp

        def mkstemp(*args, **kwargs):
            made = real(*args, **kwargs)
            names.append(swapped(site, put))
            return made
        monkeypatch.setattr(tempfile, "mkstemp", mkstemp)
        assert run(installer, "delete_blocks_from_js_file", page) == ([], None)
    else:
        def strike():
            if not names:  # the new file's writing; the page's own may follow
                names.append(swapped(site, put))
        with rebound(installer, "open", opener(on_write=lambda file: strike_while_written(file, strike))):
            assert run(installer, "delete_blocks_from_js_file", page) == ([], None)
    assert kept(victim) == victim_before and victim.read_bytes() == b"victim\n"
    assert not page.is_symlink() and kept(page) == page_before and page.read_bytes() == CLEANED
    (tmp,) = names
    if swap == "symlink":
        assert os.readlink(site / tmp) == str(victim)
    else:
        assert (site / tmp).read_bytes() == b"another\n"
    assert sorted(os.listdir(site)) == sorted(["page.html", "moved", tmp])


@pytest.mark.skipif(os.name == "nt", reason="POSIX owners and permission bits")
@pytest.mark.parametrize("folder_mode, owner, inode", [
    (0o755, "caller", "new"),
    (0o700, "caller", "new"),
    # Others may make, rename and remove its entries.
    (0o775, "caller", "kept"),
    (0o757, "caller", "kept"),
    (0o1777, "caller", "kept"),  # the sticky bit keeps no one from making a name in it first
    # Its owner may.
    (0o755, "another user", "kept"),
], ids=["ours", "ours, private", "group writable", "writable by all", "sticky", "another user's"])
def test_only_a_folder_no_other_user_may_change_takes_a_new_file(installer, site, folder_mode, owner, inode):
    page = regular(site)
    before = kept(page)
    if owner == "another user":
        needs_root()
        os.chown(site, NORMAL_USER, NORMAL_USER)
    site.chmod(folder_mode)
    assert run(installer, "delete_blocks_from_js_file", page) == ([], None)
    after = kept(page)
    assert page.read_bytes() == CLEANED
    assert (after["inode"] != before["inode"]) == (inode == "new")
    assert {**after, "inode": None} == {**before, "inode": None}
    assert os.listdir(site) == [page.name]


@pytest.mark.skipif(os.name == "nt", reason="POSIX permission bits")
@pytest.mark.parametrize("mode, inode", [(0o600, "new"), (0o644, "kept")])
def test_without_fchmod_only_bits_the_new_file_has_already_allow_it(installer, page, monkeypatch, mode, inode):
    """Windows has no os.fchmod: the new file (mkstemp's 0o600) may take the place only of a file
    with the same bits; its name is never used to set them."""
    path = page(ORIGINAL)
    path.chmod(mode)
    before = kept(path)
    monkeypatch.delattr(os, "fchmod")
    assert run(installer, "delete_blocks_from_js_file", path) == ([], None)
    after = kept(path)
    assert path.read_bytes() == CLEANED
    assert (after["inode"] != before["inode"]) == (inode == "new")
    assert {**after, "inode": None} == {**before, "inode": None}
    assert os.listdir(path.parent) == [path.name]


@pytest.mark.skipif(os.name == "nt", reason="POSIX permission bits")
def test_without_owners_to_tell_the_folder_is_taken_as_it_is(installer, site, monkeypatch):
    """On Windows (no os.geteuid, no owner in os.stat) a folder's permission bits say nothing of
    who may change it: the page is replaced, and leftovers of ours cleared, as anywhere."""
    page = regular(site)
    leftover = site / "page.html.abcd_123.tmp"
    leftover.write_bytes(b"half")
    site.chmod(0o777)
    before = kept(page)
    monkeypatch.delattr(os, "geteuid")
    assert run(installer, "delete_blocks_from_js_file", page) == ([], None)
    assert page.read_bytes() == CLEANED and kept(page)["inode"] != before["inode"]
    assert os.listdir(site) == [page.name]


# ---------------------------------------------------------------- what a killed rewrite leaves

# A child process rewrites the page and stops in the middle of writing the new content, with
# the first lines flushed; it says so, then waits for ever, until its parent kills it.
STALLED_SCRIPT = """
import sys
sys.path[:0] = {path!r}
import {module} as installer
real_open = open

class Stalled:
    def __init__(self, file):
        self.file = file
    def __enter__(self):
        return self
    def __exit__(self, *exc):
        self.file.close()
    def writelines(self, lines):
        self.file.writelines(list(lines)[:2])
        self.file.flush()
        print("written", flush=True)
        sys.stdin.read()

def fake(file, mode="r", *args, **kwargs):
    opened = real_open(file, mode, *args, **kwargs)
    return Stalled(opened) if "w" in mode else opened

installer.open = fake
installer.print = lambda *args: None
getattr(installer, {name!r})({page!r}, *{args!r})
"""


def killed_in_the_middle(installer, name, page):
    """Starts the rewrite in a child process and kills it with SIGKILL once the new content is
    half written; `installer` is the one under test, or "module" or "model"."""
    if not isinstance(installer, str):
        installer = "module" if installer is Tesselon_installer else "model"
    path, module = importable(installer)
    script = STALLED_SCRIPT.format(path=path, module=module, name=name, page=str(page), args=arguments(name))
    said = []
    with children.started("-c", script, stdin=subprocess.PIPE, stderr=subprocess.STDOUT, text=True) as child:
        for line in child.stdout:  # the import's own patch may print first
            said.append(line)
            if line == "written\n":
                break
        assert said[-1:] == ["written\n"], "".join(said)
    assert child.returncode == -signal.SIGKILL


def looks_like_ours(name, page_name):
    """The names tempfile.mkstemp(prefix=page_name + ".", suffix=".tmp") makes."""
    middle = name[len(page_name) + 1:-len(".tmp")]
    return (name.startswith(page_name + ".") and name.endswith(".tmp") and len(middle) == 8
            and set(middle) <= set("abcdefghijklmnopqrstuvwxyz0123456789_"))


# Entries near our temporary files' names that the rewrite leaves alone: not our exact name
# pattern for this page, or not a regular file.
NEAR_NAMES = ["page.html.abcdefg.tmp", "page.html.abcdefghi.tmp", "page.html.ABCDEFGH.tmp", "page.html.abcd-fgh.tmp",
              "page.html.abcdefgh.tmp~", "page.html.abcdefgh.TMP", "page.html.abcdefgh.tmp.tmp",
              "xpage.html.abcdefgh.tmp", "other.html.abcdefgh.tmp", "page.htm.abcdefgh.tmp", "page.html..bcdefgh.tmp",
              "page.html.abcdéfgh.tmp"]


def near_entries(site):
    """Plants entries that look like ours; answers what each holds, to compare after."""
    for name in NEAR_NAMES:
        (site / name).write_bytes(name.encode())
    (site / "page.html.folder00.tmp").mkdir()
    (site / "elsewhere").write_bytes(b"linked")
    (site / "page.html.symlink0.tmp").symlink_to(site / "elsewhere")
    if IS_ROOT:
        # A regular file of our pattern, but neither the caller's nor the page's owner's.
        foreign = site / "page.html.nobody00.tmp"
        foreign.write_bytes(b"not ours")
        os.chown(foreign, NORMAL_USER, NORMAL_USER)
    return entries(site)


def entries(site):
    return {name: os.readlink(site / name) if os.path.islink(site / name) else
            None if os.path.isdir(site / name) else (site / name).read_bytes()
            for name in os.listdir(site) if name != "page.html"}


@pytest.mark.skipif(os.name == "nt", reason="kills the child with SIGKILL")
@pytest.mark.timeout(120)
def test_what_killed_rewrites_left_is_cleared_by_the_next_rewrite(installer, site):
    """Kills do not pile temporary files up: each rewrite clears what the last one left."""
    page = regular(site)
    near = near_entries(site)
    left = []
    for _ in range(2):
        killed_in_the_middle(installer, "add_code_after_line", page)
        assert page.read_bytes() == ORIGINAL
        (leftover,) = [name for name in os.listdir(site) if name not in near and name != page.name]
        assert looks_like_ours(leftover, page.name) and leftover not in left
        left.append(leftover)
    assert run(installer, "delete_blocks_from_js_file", page) == ([], None)
    assert page.read_bytes() == CLEANED
    assert entries(site) == near


@pytest.mark.skipif(os.name == "nt", reason="POSIX owners and permission bits")
@pytest.mark.parametrize("folder_mode, owner, cleared", [
    (0o755, "caller", True),
    (0o775, "caller", False),
    (0o1777, "caller", False),
    (0o755, "another user", False),
], ids=["ours", "group writable", "sticky", "another user's"])
@pytest.mark.parametrize("leftover_owner", ["caller", "page's owner"])
def test_only_in_a_folder_no_other_user_may_change_are_leftovers_ours(installer, site, folder_mode, owner, cleared,
                                                                      leftover_owner):
    """Elsewhere anyone who may write the folder could have made the name."""
    page = regular(site)
    leftover = site / "page.html.k3_9zq0a.tmp"
    leftover.write_bytes(b"half")
    if leftover_owner == "page's owner":
        # What a rewrite of another user's page leaves: the new file had been given the page's owner.
        needs_root()
        os.chown(page, NORMAL_USER, NORMAL_USER)
        os.chown(leftover, NORMAL_USER, NORMAL_USER)
    if owner == "another user":
        needs_root()
        os.chown(site, NORMAL_USER, NORMAL_USER)
    site.chmod(folder_mode)
    assert run(installer, "delete_blocks_from_js_file", page) == ([], None)
    assert page.read_bytes() == CLEANED
    assert sorted(os.listdir(site)) == [page.name] if cleared else [leftover.name, page.name]


# ---------------------------------------------------------------- old bytes that cannot go back

LIMIT = 8192
# A page larger than the limit, whose rewrite is larger too: neither fits under it.
LARGE = b"MARK {\n}\n" + b"".join(b"line %05d of a large page\n" % i for i in range(600))[:12044 - 9]


def not_restored(reason, code, path):
    return f"[Errno {code}] {reason}; {os.path.realpath(path)!r} could not be restored and may be incomplete"


LIMITED_SCRIPT = """
import json, resource, signal, sys
sys.path[:0] = {path!r}
import {module} as installer
printed = []
installer.print = lambda *args: printed.append(list(args))
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit then fails with EFBIG
resource.setrlimit(resource.RLIMIT_FSIZE, ({limit}, {limit}))
try:
    getattr(installer, {name!r})({page!r}, *{args!r})
    error = None
except Exception as e:
    error = [type(e).__name__, str(e), repr(e.__cause__)]
print(json.dumps([printed, error]))
"""


@contextlib.contextmanager
def small_disk(folder, size):
    """A tmpfs of `size` bytes mounted on the folder; skips where none can be mounted."""
    folder.mkdir()
    if not IS_ROOT or shutil.which("mount") is None:
        pytest.skip("only root can mount a tmpfs")
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(folder)], capture_output=True)
    if done.returncode:
        pytest.skip(f"no tmpfs can be mounted here: {done.stderr.decode().strip()}")
    try:
        yield folder
    finally:
        subprocess.run(["umount", str(folder)], check=True)


def fill(path):
    """Writes to `path` until the disk is full."""
    with open(path, "ab", buffering=0) as file:
        with contextlib.suppress(OSError):
            while True:
                file.write(b"\0" * 4096)


@pytest.mark.skipif(os.name == "nt", reason="POSIX resource limits and mounts")
@pytest.mark.timeout(60)
@pytest.mark.parametrize("name", ["add_code_after_line", "delete_blocks_from_js_file"])
@pytest.mark.parametrize("disk", ["file size limit", "full tmpfs"])
def test_old_bytes_that_cannot_go_back_are_said_lost(installer, tmp_path, name, disk):
    """A hard-linked page is written in place; when the old bytes cannot go back either, the
    error says so, naming the file."""
    with contextlib.ExitStack() as stack:
        if disk == "full tmpfs":
            site = stack.enter_context(small_disk(tmp_path / "disk", 64 * 1024))
        else:
            site = tmp_path / "site"
            site.mkdir()
        page = site / "page.html"
        page.write_bytes(LARGE)
        os.link(page, site / "other.html")
        if disk == "file size limit":
            path, module = importable("module" if installer is Tesselon_installer else "model")
            script = LIMITED_SCRIPT.format(path=path, module=module, limit=LIMIT, name=name, page=str(page),
                                           args=arguments(name))
            done = children.python("-c", script, timeout=60)
            printed, error = json.loads(done.stdout.splitlines()[-1])
            printed = [tuple(line) for line in printed]
            code = errno.EFBIG
        else:
            fill(site / "filler")

            def meanwhile(file):
                # Another program takes the room that emptying the page made.
                fill(site / "another")
                return file
            with rebound(installer, "open", opener(on_write=meanwhile)):
                printed, caught = run(installer, name, page)
            error = caught and [type(caught).__name__, str(caught), repr(caught.__cause__)]
            code = errno.ENOSPC
        message = not_restored(os.strerror(code), code, page)
        if name in INSERTIONS:
            assert (printed, error) == ([error_line(message)], None)
        else:
            assert (printed, error) == ([], ["OSError", message, repr(OSError(code, os.strerror(code)))])
        left = page.read_bytes()
        assert left != LARGE and len(left) <= LIMIT and (site / "other.html").read_bytes() == left


@pytest.fixture
def put_back_fails(monkeypatch):
    """Every open for a put-back (read and write, as the in-place rewrite opens the file to
    restore it) fails with EIO."""
    real = io.open

    def opening(file, mode="r", *args, **kwargs):
        if "+" in mode:
            raise OSError(errno.EIO, "Input/output error")
        return real(file, mode, *args, **kwargs)
    monkeypatch.setattr(io, "open", opening)


@pytest.mark.parametrize("name", INSERTIONS + REMOVALS)
@pytest.mark.parametrize("failure, code, reason, kind", [
    (OSError(errno.ENOSPC, "No space left on device"), errno.ENOSPC, "No space left on device", OSError),
    (PermissionError(errno.EACCES, "Permission denied", "page.html"), errno.EACCES, "Permission denied",
     PermissionError),
    # An error without a number of its own takes the failed put-back's.
    (ValueError("cannot encode"), errno.EIO, "cannot encode", OSError),
], ids=["full disk", "refused", "not a system error"])
def test_a_put_back_that_fails_too_is_an_error_that_says_so(installer, page, put_back_fails, name, failure, code,
                                                            reason, kind):
    path = page(ORIGINAL)
    os.link(path, path.parent / "other.html")
    with rebound(installer, "open", opener(on_write=lambda file: HalfWriter(file, failure))):
        lines, error = run(installer, name, path)
    message = not_restored(reason, code, path)
    if name in INSERTIONS:
        assert (lines, error) == ([error_line(message)], None)
    else:
        assert lines == [] and type(error) is kind and str(error) == message
        assert error.errno == code and error.__cause__ is failure


def test_an_interrupt_whose_old_bytes_cannot_go_back_carries_a_note_that_says_so(installer, page, put_back_fails):
    """An interrupt stays an interrupt, and the insertions do not catch it."""
    path = page(ORIGINAL)
    os.link(path, path.parent / "other.html")
    interrupt = KeyboardInterrupt()
    with rebound(installer, "open", opener(on_write=lambda file: HalfWriter(file, interrupt))), printing(installer):
        with pytest.raises(KeyboardInterrupt) as raised:
            installer.add_code_after_line(str(path), "\nX\n", "MARK")
    assert raised.value is interrupt
    assert interrupt.__notes__ == [f"{os.path.realpath(path)!r} could not be restored and may be incomplete"]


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
