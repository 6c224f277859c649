"""Files the reports write (their charts): whole or not at all."""

import contextlib
import os
import secrets
import stat


def write_whole(path, text):
    """Writes `text` to the file `path` whole or not at all: into a new file beside it, then
    renamed over it, so that a full disk or a missing folder leaves what was there as it was.

    A link is followed (the rename replaces the file it names, and the link stays), and the
    permissions of a file replaced are kept. A path naming anything but a regular file (a
    device such as /dev/null, a pipe, /dev/stdout on one, a folder) is opened and written as
    it is: a rename would replace the device itself. Raises OSError; the new file is gone by then."""
    target = os.path.realpath(path)
    try:
        status = os.stat(path)
    except OSError:
        status = None  # a new file, or a path whose failure the writing below reports
    if status is not None and not (stat.S_ISREG(status.st_mode) and _same_file(target, status)):
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
        return
    folder, name = os.path.split(target)
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0)
    while True:
        temporary = os.path.join(folder, f".{name}.{secrets.token_hex(4)}.tmp")
        try:
            descriptor = os.open(temporary, flags, 0o666)  # the mode a new file gets from open()
            break
        except FileExistsError:
            continue
    try:
        with open(descriptor, "w", encoding="utf-8") as file:
            if status is not None and hasattr(os, "fchmod"):
                os.fchmod(descriptor, stat.S_IMODE(status.st_mode) & 0o777)
            file.write(text)
            file.flush()
            os.fsync(descriptor)
        os.replace(temporary, target)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        raise


def _same_file(path, status):
    """Whether `path` names the file of `status` (not so for a link that only the system
    resolves, such as /dev/stdout on a pipe)."""
    try:
        return os.path.samestat(os.stat(path), status)
    except OSError:
        return False
