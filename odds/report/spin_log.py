"""Reading spin logs: the numbers a table showed, oldest first, each with the line it came from.

Three forms are read, told apart by the first line that is neither blank nor a `#` comment:

- plain numbers 0 to 36, separated by commas, white space or line breaks (a separator at the end of
  a line is fine);
- a CSV file whose header names a column `number` or `result` (any case), or the column given;
- lists as the host stores them through `save_balance`: one JSON list of numbers per line.

Anything else (a number outside 0 to 36, a word, an empty entry, an empty log) is an error naming the
file and the line: nothing is guessed and nothing is skipped.
"""

import csv
import json
from array import array
from dataclasses import dataclass, field

WHEEL = 37  # the numbers 0 to 36 of a single-zero wheel
_NUMBERS = {str(n): n for n in range(WHEEL)}
_COLUMNS = ("number", "result")
_DELIMITERS = (",", ";", "\t")


class LogError(ValueError):
    """A log that cannot be read as it stands; the message names the file and, where it can, the line."""


@dataclass
class SpinLog:
    path: str
    numbers: array = field(default_factory=lambda: array("B"))  # 0 to 36, oldest first
    lines: array = field(default_factory=lambda: array("q"))    # the line of each number, from 1

    def __len__(self):
        return len(self.numbers)


def _number(text):
    """The roulette number `text` holds, or None."""
    value = _NUMBERS.get(text)
    if value is None and text.isascii() and text.isdigit() and text.strip("0"):
        value = int(text)  # leading zeros, as in "07"; "00" is a pocket of another wheel
        if value >= WHEEL:
            value = None
    return value


def _not_a_number(text):
    if text.isascii() and text.isdigit() and not text.strip("0") and len(text) > 1:
        return f"{text!r} is the double zero of another wheel, not a number of a single-zero wheel (0 to 36)"
    return f"{text!r} is not a roulette number (0 to 36)"


def _content(lines):
    """(line number, line) of each line that is neither blank nor a comment."""
    for index, line in enumerate(lines, 1):
        stripped = line.strip()
        if stripped and not stripped.startswith("#"):
            yield index, stripped


def _comma_tokens(line, index, fail):
    parts = line.split(",")
    if parts[-1].strip() == "":
        parts.pop()  # a trailing separator
    tokens = []
    for part in parts:
        words = part.split()
        if not words:
            fail(index, "an empty entry between two commas")
        tokens.extend(words)
    return tokens


def _read_plain(log, lines, fail):
    numbers, where, get = log.numbers, log.lines, _NUMBERS.get
    for index, line in enumerate(lines, 1):
        value = get(line)
        if value is not None:  # the common line: one number alone
            numbers.append(value)
            where.append(index)
            continue
        tokens = line.split()
        if not tokens or tokens[0][0] == "#":
            continue
        if "," in line:
            tokens = _comma_tokens(line, index, fail)
        values = [get(token) for token in tokens]
        if None in values:
            values = [_number(token) for token in tokens]
            for position, (token, value) in enumerate(zip(tokens, values)):
                if value is None:
                    header = not numbers and position == 0 and not token.lstrip("+-").isdigit()
                    hint = "; a CSV file needs a header naming a column 'number' or 'result' (or --column NAME)"
                    fail(index, _not_a_number(token) + (hint if header else ""))
        numbers.extend(values)
        where.extend([index] * len(values))


def _read_host_lists(log, content, fail):
    for index, line in content:
        try:
            values = json.loads(line)
        except ValueError:
            fail(index, "not a JSON list of numbers, as the host stores its lists")
        if not isinstance(values, list):
            fail(index, "not a JSON list of numbers, as the host stores its lists")
        for value in values:
            if type(value) is not int or not 0 <= value < WHEEL:
                fail(index, f"{json.dumps(value)} is not a roulette number (0 to 36)")
            log.numbers.append(value)
            log.lines.append(index)


def _read_csv(log, content, column, fail):
    header_line, header_text = next(content)
    delimiter = next((d for d in _DELIMITERS if d in header_text), ",")
    current = [header_line]

    def rows():
        yield header_text
        for index, line in content:
            current[0] = index
            yield line

    reader = csv.reader(rows(), delimiter=delimiter)
    header = [name.strip() for name in next(reader)]
    wanted = [name.lower() for name in header]
    if column is not None:
        if column.lower() not in wanted:
            fail(header_line, f"the header has no column {column!r} (it has {', '.join(map(repr, header))})")
        position = wanted.index(column.lower())
    else:
        position = next(wanted.index(name) for name in _COLUMNS if name in wanted)
    name = header[position]
    for row in reader:
        if position >= len(row) or not row[position].strip():
            fail(current[0], f"no value in column {name!r}")
        text = row[position].strip()
        value = _number(text)
        if value is None:
            fail(current[0], f"column {name!r}: " + _not_a_number(text))
        log.numbers.append(value)
        log.lines.append(current[0])


def _decoded(path, data):
    try:
        return data.decode("utf-8-sig")
    except UnicodeDecodeError as exc:
        line = data.count(b"\n", 0, exc.start) + 1
        raise LogError(f"{path}, line {line}: not UTF-8 text") from None


def parse_log(path, text, column=None):
    """The spins of a log given as text; `path` names it in errors."""
    log = SpinLog(path)

    def fail(line, message):
        raise LogError(f"{path}, line {line}: {message}")

    lines = text.replace("\r\n", "\n").replace("\r", "\n").split("\n")
    first = next(_content(lines), None)
    if first is None:
        raise LogError(f"{path}: no spins in the log")
    content = _content(lines)
    if first[1].startswith("["):
        _read_host_lists(log, content, fail)
    elif column is not None or _is_header(first[1]):
        _read_csv(log, content, column, fail)
    else:
        _read_plain(log, lines, fail)
    if not log.numbers:
        raise LogError(f"{path}: no spins in the log")
    return log


def _is_header(line):
    delimiter = next((d for d in _DELIMITERS if d in line), ",")
    cells = next(csv.reader([line], delimiter=delimiter), [])
    return any(cell.strip().lower() in _COLUMNS for cell in cells)


def read_log(path, column=None):
    """The spins of the log file at `path`."""
    try:
        with open(path, "rb") as file:
            data = file.read()
    except OSError as exc:
        raise LogError(f"{path}: {exc.strerror or exc}") from None
    return parse_log(path, _decoded(path, data), column)
