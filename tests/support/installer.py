"""Calling the installer's functions as a host does, and what they print and write."""

import contextlib
import locale
import os

# The interpreter's default, which the installer's files are read and written in.
ENCODING = locale.getpreferredencoding(False)


@contextlib.contextmanager
def rebound(installer, name, value):
    """Binds `name` in the installer's namespace for a while, as a host may."""
    setattr(installer, name, value)
    try:
        yield value
    finally:
        delattr(installer, name)


@contextlib.contextmanager
def printing(installer):
    """Collects what the installer prints while the block runs."""
    lines = []
    with rebound(installer, "print", lambda *args, **kwargs: lines.append((args, kwargs) if kwargs else args)):
        yield lines


def platform(text):
    """The bytes of a rewritten file: LF becomes the platform's line separator."""
    return text.replace("\n", os.linesep).encode(ENCODING)


def error_line(error):
    return (f"An error occurred: {error}",)


class HalfWriter:
    """A file open for writing that takes half of the lines, then fails as a full disk would."""

    def __init__(self, file, error):
        self.file, self.error = file, error

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.file.close()

    def writelines(self, lines):
        lines = list(lines)
        self.file.writelines(lines[:len(lines) // 2])
        self.file.flush()
        raise self.error
