"""Reference model of the `Tesselon_installer` module, in plain Python.

The differential tests run it side by side with the C++ module on the same
files; both must leave every file byte for byte the same and print the same
lines.  Like the C++ module it reaches `open`, `print` and `os` through its
globals at the moment of each call, so a test may rebind them on a loaded
copy.

The top level is the import-time run, in the run's order: `os` and `sys`, the
five functions, `code1`, `base_path`, `file_path_html`, then the patch of the
page found beside this file (or in `sys._MEIPASS`).  Load a copy from a folder
of the test's choosing to decide which page that is.  Underscored names are
the model's private helpers; they are not part of the module's namespace.
"""

import os
import sys

import errno as _errno
import io as _io
import stat as _stat
import tempfile as _tempfile
import time as _time

_ANCHOR = '<option value="Overmark">Overmark</option> '
_REPLACE_ATTEMPTS = 10
_REPLACE_PAUSE = 0.05


def _read_lines(file_path):
    # None when the file object's __exit__ swallows an error of the reading.
    with open(file_path, "r") as file:
        return list(file.readlines())


def _has_extended_attributes(path):
    """Whether the file carries extended attributes that a new file would not have. Where the
    platform cannot list them (no os.listxattr) there is nothing to lose; a file system that
    keeps none says so with ENOTSUP; any other failure to tell counts as having some."""
    listxattr = getattr(os, "listxattr", None)
    if listxattr is None:
        return False
    try:
        return bool(listxattr(path))
    except OSError as e:
        return e.errno not in (_errno.ENOTSUP, _errno.EOPNOTSUPP)


def _replaceable(path, old):
    """Whether a new file renamed over `path` keeps what writing into it would keep: a regular
    file with one name, which the caller may write (a rename needs only the folder's leave),
    without extended attributes."""
    if not (_stat.S_ISREG(old.st_mode) and old.st_nlink == 1):
        return False
    effective = os.access in os.supports_effective_ids
    return os.access(path, os.W_OK, effective_ids=effective) and not _has_extended_attributes(path)


def _folder_is_ours(folder):
    """Whether no other user can change the folder's entries: it belongs to the caller and lets
    neither its group nor others write it (an access list that lets more users write shows in
    the group bits). Where the platform has no owners to tell (no os.geteuid: Windows), a folder
    is taken as it is."""
    geteuid = getattr(os, "geteuid", None)
    if geteuid is None:
        return True
    try:
        status = os.stat(folder)
    except OSError:
        return False
    return status.st_uid == geteuid() and not status.st_mode & (_stat.S_IWGRP | _stat.S_IWOTH)


# The characters of the random part of tempfile's names, eight of which stand between the
# prefix and the suffix of our temporary files' names.
_RANDOM_NAME_CHARACTERS = frozenset("abcdefghijklmnopqrstuvwxyz0123456789_")


def _is_temporary_name(name, prefix):
    """Whether `name` is one that tempfile.mkstemp(prefix=prefix, suffix=".tmp") makes."""
    if not (isinstance(name, str) and len(name) == len(prefix) + 12):
        return False
    return (name.startswith(prefix) and name.endswith(".tmp")
            and all(c in _RANDOM_NAME_CHARACTERS for c in name[len(prefix):-4]))


def _clear_leftovers(folder, prefix, old):
    """Removes the temporary files that rewrites of this file left behind when they were killed:
    regular files of our name pattern, the caller's or with the file's owner (that the new file
    had been given). Called only for a folder no one else can change: there no one else can
    have made such a name. Whatever cannot be cleared now stays for the next rewrite."""
    try:
        entries = os.listdir(folder)
    except OSError:
        return
    geteuid = getattr(os, "geteuid", None)
    owners = None if geteuid is None else (geteuid(), old.st_uid)
    for name in entries:
        if not _is_temporary_name(name, prefix):
            continue
        leftover = os.path.join(folder, name)
        try:
            status = os.lstat(leftover)
            if _stat.S_ISREG(status.st_mode) and (owners is None or status.st_uid in owners):
                os.remove(leftover)
        except OSError:
            pass


def _still_names(tmp, made):
    """Whether the name `tmp` still names the regular file `made` describes."""
    try:
        status = os.lstat(tmp)
    except OSError:
        return False
    return _stat.S_ISREG(status.st_mode) and (status.st_dev, status.st_ino) == (made.st_dev, made.st_ino)


def _remove_temporary(tmp, made):
    """Removes our temporary file, and nothing another program may have put in its name's place."""
    if made is not None and not _still_names(tmp, made):
        return
    try:
        os.remove(tmp)
    except OSError:
        pass


def _discard(fd, tmp, made):
    try:
        os.close(fd)
    except OSError:
        pass
    _remove_temporary(tmp, made)


def _made_as(fd, made, old):
    """Gives the new file the old one's owner, group and permission bits through its descriptor,
    never through its name, which could name another file by then; whether that could be done.
    Without os.fchmod (Windows) only a new file that has the old one's bits already will do."""
    if not (made.st_uid == old.st_uid and made.st_gid == old.st_gid):
        fchown = getattr(os, "fchown", None)
        if fchown is None:
            return False
        try:
            fchown(fd, old.st_uid, old.st_gid)
        except OSError:
            return False
    mode = _stat.S_IMODE(old.st_mode)
    fchmod = getattr(os, "fchmod", None)
    if fchmod is None:
        return _stat.S_IMODE(made.st_mode) == mode
    fchmod(fd, mode)
    return True


def _replacement(folder, prefix, old):
    """A new file in `folder` made as the old one is, as (descriptor, name, status of the new
    file), or None when it cannot be made so (no room for the name, a folder that refuses it,
    an owner the caller cannot give away, bits that cannot be set)."""
    try:
        fd, tmp = _tempfile.mkstemp(dir=folder, prefix=prefix, suffix=".tmp")
    except OSError:
        return None
    made = None
    try:
        made = os.fstat(fd)
        ready = _made_as(fd, made, old)
    except BaseException:
        _discard(fd, tmp, made)
        raise
    if ready:
        return fd, tmp, made
    _discard(fd, tmp, made)
    return None


def _cannot_be_replaced(error):
    """Whether a failed replace means that this name cannot be replaced, though the file may
    still be written: the platform refuses it (an append-only file; on Windows, a file another
    process holds open without leave to delete it), or the name is a mount point of its own (a
    single file bind-mounted into a container), from this file system or another."""
    return isinstance(error, PermissionError) or error.errno in (_errno.EBUSY, _errno.EXDEV)


def _rewrite_by_rename(fd, tmp, made, path, new_lines):
    """Whether the new file took the old one's place. A name that no longer names the new file
    is left as it is, and a name that cannot be replaced (once the platform has refused to the
    end) gets the new file removed: either answers False, for the caller to write in place."""
    replaced = False
    try:
        try:
            file = open(fd, "w")
        except BaseException:
            try:
                os.close(fd)
            except OSError:
                pass
            raise
        with file:
            file.writelines(new_lines)
        if not _still_names(tmp, made):
            return False
        try:
            attempt = 1
            while True:
                try:
                    os.replace(tmp, path)
                    break
                except PermissionError:
                    if attempt == _REPLACE_ATTEMPTS:
                        raise
                    _time.sleep(_REPLACE_PAUSE)
                attempt += 1
            replaced = True
        except OSError as e:
            if not _cannot_be_replaced(e):
                raise
    except BaseException:
        _remove_temporary(tmp, made)
        raise
    if not replaced:
        _remove_temporary(tmp, made)
    return replaced


def _not_restored(error, failure, path):
    """Says that the old bytes could not go back after `error` ended the writing, since
    `failure` ended the putting back: an ordinary error becomes an OSError that says so, naming
    the file, caused by it (with its error number where it has one, else the put-back's); an
    interrupt goes on as it is, with the same words as a note."""
    words = f"{path!r} could not be restored and may be incomplete"
    if not isinstance(error, Exception):
        error.add_note(words)
        return
    numbered = isinstance(error, OSError) and error.errno is not None
    code = error.errno if numbered else failure.errno
    reason = error.strerror if numbered else str(error)
    message = f"{reason}; {words}" if reason else words
    raise (OSError(message) if code is None else OSError(code, message)) from error


def _holds(file_path, kept):
    """Whether the file holds the old bytes yet: a writing refused at the opening left it as it was."""
    try:
        with _io.open(file_path, "rb") as file:
            return file.read() == kept
    except OSError:
        return False


def _rewrite_in_place(file_path, path, old, new_lines):
    """Writes into the file itself, as the plain rewrite does. The old bytes of a regular file
    are kept in memory first and put back if the writing fails; a FIFO or a device has no
    content to put back."""
    kept = None
    if _stat.S_ISREG(old.st_mode):
        # The interpreter's own open: the namespace's may be what fails the writing.
        with _io.open(file_path, "rb") as file:
            kept = file.read()
    try:
        # Opened inside: an `open` that fails after emptying the file needs the old bytes back too.
        with open(file_path, "w") as file:
            file.writelines(new_lines)
    except BaseException as error:
        if kept is not None:
            try:
                with _io.open(file_path, "r+b") as file:
                    file.write(kept)
                    file.truncate()
            except OSError as failure:
                if not _holds(file_path, kept):
                    _not_restored(error, failure, path)
        raise


def _rewrite(file_path, new_lines):
    """Replaces the file's content by `new_lines`: through a new file renamed over it where that
    changes nothing else and no one else can change the folder, else in place."""
    path = os.fsdecode(os.path.realpath(file_path))
    old = os.stat(path)
    folder, prefix = os.path.dirname(path), os.path.basename(path) + "."
    ours = _folder_is_ours(folder)
    if ours:
        _clear_leftovers(folder, prefix, old)
    made = _replacement(folder, prefix, old) if ours and _replaceable(path, old) else None
    if made is None or not _rewrite_by_rename(*made, path, new_lines):
        _rewrite_in_place(file_path, path, old, new_lines)


def _require_text(code_to_add):
    """Raises what the file's write() would raise for a text that is not a str."""
    if not issubclass(type(code_to_add), str):
        _io.TextIOWrapper(_io.BytesIO(), encoding="utf-8").write(code_to_add)


def _instead_of_line_break(lines, anchor, new_lines):
    if new_lines[-1].endswith("\n"):
        new_lines[-1] = new_lines[-1][:-1]
    return 0


def _after_next_lines(count):
    def at_anchor(lines, anchor, new_lines):
        if anchor + count >= len(lines):
            return 0
        new_lines.extend(lines[anchor + 1:anchor + 1 + count])
        return count
    return at_anchor


def _insert(file_path, code_to_add, target_line, at_anchor):
    try:
        lines = _read_lines(file_path)
        new_lines = []
        found = False
        i = 0
        while i < len(lines):
            line = lines[i]
            new_lines.append(line)
            if target_line in line and not found:
                _require_text(code_to_add)
                # The lines copied ahead of the text are not copied again.
                i += at_anchor(lines, i, new_lines)
                new_lines.append(code_to_add)
                found = True
            i += 1
        if not found:
            print(f"Target line '{target_line}' not found in file. Code not added.")
            return
        _rewrite(file_path, new_lines)
    except Exception as e:
        print(f"An error occurred: {e}")


def _starts_block(line, start_markers):
    return any(marker in line for marker in start_markers)


def _delete_blocks(file_path, start_markers, opening, closing):
    lines = _read_lines(file_path)
    new_lines = []
    in_block = False
    open_count = 0
    for line in lines:
        if _starts_block(line, start_markers):
            in_block = True
            open_count = 0
        if in_block:
            open_count += line.count(opening) - line.count(closing)
            if open_count <= 0:
                in_block = False
            continue
        new_lines.append(line)
    _rewrite(file_path, new_lines)


def add_code_after_line(file_path, code_to_add, target_line):
    _insert(file_path, code_to_add, target_line, _instead_of_line_break)


def add_code_after_two_lines(file_path, code_to_add, target_line):
    _insert(file_path, code_to_add, target_line, _after_next_lines(1))


def add_code_after_three_lines(file_path, code_to_add, target_line):
    _insert(file_path, code_to_add, target_line, _after_next_lines(3))


def delete_blocks_from_html_file(file_path, start_markers):
    """
    Removes all blocks of code in an HTML file starting with any marker in start_markers
    until the corresponding closing tag.
    
    :param file_path: Path to the HTML file.
    :param start_markers: List of start markers that signify the beginning of a block to remove.
    """
    _delete_blocks(file_path, start_markers, "<div", "</div>")


def delete_blocks_from_js_file(file_path, start_markers):
    """
    Removes all blocks of code in a file starting with any marker in start_markers until the next closing brace.
    
    :param file_path: Path to the JavaScript file.
    :param start_markers: List of start markers that signify the beginning of a block to remove.
    """
    _delete_blocks(file_path, start_markers, "{", "}")


def _already_listed(page):
    """Whether some line of the page is the option line, white space aside."""
    try:
        return any(line.strip() == code1.strip() for line in _read_lines(page))
    except Exception:
        return False


code1 = "\n" + " " * 44 + '<option value="Tesselon">Tesselon</option>' + "\n"
base_path = getattr(sys, "_MEIPASS", os.path.dirname(os.path.abspath(__file__)))
file_path_html = os.path.join(base_path, "index.html")
if not _already_listed(file_path_html):
    add_code_after_line(file_path_html, code1, _ANCHOR)
