"""Reading spin logs: the forms a log comes in, and the errors that name the file and the line."""

import pytest

import Wheelmate
from tesselon_odds_report.spin_log import LogError, parse_log, read_log


def read(tmp_path, content, column=None, name="spins.txt"):
    path = tmp_path / name
    path.write_bytes(content.encode() if isinstance(content, str) else content)
    log = read_log(str(path), column)
    return list(log.numbers), list(log.lines)


@pytest.mark.parametrize("content, numbers, lines", [
    ("17\n5\n0\n", [17, 5, 0], [1, 2, 3]),
    ("17, 5,0,\n36 1\t2,\n", [17, 5, 0, 36, 1, 2], [1, 1, 1, 2, 2, 2]),
    ("# table 4, evening\n\n  # another comment\n7\n\n8", [7, 8], [4, 6]),
    ("3,4,5", [3, 4, 5], [1, 1, 1]),
    ("1\r\n2\r\n\r\n3\r4\n", [1, 2, 3, 4], [1, 2, 4, 5]),
    ("07 9", [7, 9], [1, 1]),
    ("\ufeff12\n", [12], [1]),
], ids=["lines", "commas and spaces", "comments", "one line", "CRLF and CR", "leading zero", "BOM"])
def test_plain_numbers(tmp_path, content, numbers, lines):
    assert read(tmp_path, content) == (numbers, lines)


@pytest.mark.parametrize("content, column, numbers, lines", [
    ("time,number\n20:01,17\n20:02,5\n", None, [17, 5], [2, 3]),
    ("# export\nResult;Table\n3;A\n\n4;A\n", None, [3, 4], [3, 5]),
    ("spin\tresult\n1\t36\n2\t0\n", None, [36, 0], [2, 3]),
    ("n,ball,number\n1,12,3\n2,13,4\n", "ball", [12, 13], [2, 3]),
    ("when,Number\n\"Mon, 1 pm\",8\n", None, [8], [2]),
], ids=["number column", "semicolons and a comment", "tabs", "--column", "quoted comma"])
def test_csv_with_a_header(tmp_path, content, column, numbers, lines):
    assert read(tmp_path, content, column) == (numbers, lines)


def test_the_lists_the_stand_in_host_stores(tmp_path):
    """The host stores each list through save_balance as one JSON line: read back in order."""
    Wheelmate.configure(data_dir=str(tmp_path))
    try:
        Wheelmate.save_balance([17, 0, 36])
        Wheelmate.save_balance([5])
        Wheelmate.save_balance([])
    finally:
        Wheelmate.configure()
    log = read_log(str(tmp_path / "balances.jsonl"))
    assert (list(log.numbers), list(log.lines)) == ([17, 0, 36, 5], [1, 1, 1, 2])


@pytest.mark.parametrize("content, column, message", [
    ("1 2\n# fine\n3 x\n", None, "line 3: 'x' is not a roulette number (0 to 36)"),
    ("1\n37\n", None, "line 2: '37' is not a roulette number (0 to 36)"),
    ("1\n-1\n", None, "line 2: '-1' is not a roulette number (0 to 36)"),
    ("5 00 4", None, "line 1: '00' is the double zero of another wheel, not a number of a single-zero wheel"),
    ("1,,2\n", None, "line 1: an empty entry between two commas"),
    ("1.5\n", None, "line 1: '1.5' is not a roulette number"),
    ("spins\n1\n", None, "line 1: 'spins' is not a roulette number (0 to 36); a CSV file needs a header naming "
                         "a column 'number' or 'result' (or --column NAME)"),
    ("", None, "spins.txt: no spins in the log"),
    ("# nothing\n\n", None, "spins.txt: no spins in the log"),
    ("number\n", None, "spins.txt: no spins in the log"),
    ("time,number\n1,5\n2,\n", None, "line 3: no value in column 'number'"),
    ("time,number\n1,5\n2\n", None, "line 3: no value in column 'number'"),
    ("time,number\n1,5\n\n2,seven\n", None, "line 4: column 'number': 'seven' is not a roulette number"),
    ("time,number\n1,5\n", "ball", "line 1: the header has no column 'ball' (it has 'time', 'number')"),
    ("[1, 2]\n[3, 37]\n", None, "line 2: 37 is not a roulette number (0 to 36)"),
    ("[1, 2]\n[true]\n", None, "line 2: true is not a roulette number (0 to 36)"),
    ("[1, 2]\n[5.0]\n", None, "line 2: 5.0 is not a roulette number (0 to 36)"),
    ("[1, 2]\n{\"a\": 1}\n", None, "line 2: not a JSON list of numbers"),
    ("[1, 2\n", None, "line 1: not a JSON list of numbers"),
    (b"1\n2\n\xff\n", None, "line 3: not UTF-8 text"),
])
def test_bad_input_names_the_file_and_the_line(tmp_path, content, column, message):
    with pytest.raises(LogError) as raised:
        read(tmp_path, content, column)
    text = str(raised.value)
    assert text.startswith(str(tmp_path / "spins.txt")) and message in text, text


def test_a_file_that_cannot_be_read_is_named(tmp_path):
    with pytest.raises(LogError, match=r"nowhere\.txt: No such file or directory"):
        read_log(str(tmp_path / "nowhere.txt"))
    with pytest.raises(LogError, match=r": Is a directory"):
        read_log(str(tmp_path))


def test_a_long_log_keeps_every_number_and_line():
    numbers = [(7 * i) % 37 for i in range(200_000)]
    text = "# header\n" + "\n".join(f"{n}," if i % 3 else f"{n} {n}" for i, n in enumerate(numbers))
    log = parse_log("long.txt", text)
    expected = [x for i, n in enumerate(numbers) for x in ([n] if i % 3 else [n, n])]
    assert list(log.numbers) == expected
    assert list(log.lines) == [i + 2 for i, n in enumerate(numbers) for _ in ([n] if i % 3 else [n, n])]
