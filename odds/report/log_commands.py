"""`tesselon-odds audit` and `tesselon-odds replay`: the commands over spin logs."""

import argparse
import csv
import json
import os
import sys
from importlib import metadata

from tesselon_odds_report import log_charts, log_text
from tesselon_odds_report.spin_log import LogError, read_log

COMMANDS = ("audit", "replay")

AUDIT_HELP = """\
Does a table's record of spins behave like a fair single-zero wheel?  For each log, and for all of
them together: the fit of the 37 numbers, the hit rate of the strategy's 24 numbers, the runs of
misses (what the wait and the corner limit depend on) against their exact distribution, lag-1
dependence of hit and miss, and runs of one number read again and again (a stuck or misread
reading), each with its position.  The p-values are corrected for testing five things (Holm) into
one verdict, and the power line says what the log is long enough to see.

A log holds numbers 0 to 36, oldest first, separated by commas, white space or line breaks, with
"#" comment lines; or a CSV file with a column "number" or "result" (or --column NAME); or the
host's stored lists (one JSON list per line).  Needs SciPy: pip install "tesselon[report]".

example:
  tesselon-odds audit spins.txt --chart audit.svg
"""

REPLAY_HELP = """\
How would the strategy have done on a table's real spins?  Plays the real Tesselon_Strategy
session after session over the log, through a table of the stand-in host that replays the log's
numbers: the first --wait spins fill the table's history strip, every later session starts at the
spin after the one before ends, and a session still running at the log's end is reported as
unfinished.  Prints each session, then the share of Won sessions against the exact live chance and
the mean change of balance against its exact expectation.

example:
  tesselon-odds replay spins.txt --chip 1 --bankroll 100 --goal 20 --stop-loss 50 --wait 2 --corner-limit 100
"""


def amount(text):
    from tesselon_odds_report import amount as parse  # the chip report's reading of an amount
    return parse(text)


def wait_count(text):
    try:
        value = int(text.strip())
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value < 0:
        raise argparse.ArgumentTypeError(f"must be 0 or more, not {value}")
    return value


def _version():
    try:
        return metadata.version("tesselon")
    except metadata.PackageNotFoundError:
        return "unknown"


def _parser(command):
    parser = argparse.ArgumentParser(prog=f"tesselon-odds {command}",
                                     description=AUDIT_HELP if command == "audit" else REPLAY_HELP,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--version", action="version", version=f"%(prog)s {_version()}")
    if command == "audit":
        parser.add_argument("logs", nargs="+", metavar="LOG", help="spin log files, oldest spin first")
    else:
        parser.add_argument("log", metavar="LOG", help="a spin log file, oldest spin first")
        parser.add_argument("--chip", type=amount, required=True, help="the base unit: the stake on each corner")
        parser.add_argument("--bankroll", type=amount, required=True, help="initial balance of each session")
        parser.add_argument("--goal", type=amount, required=True, help="profit target above the bankroll")
        parser.add_argument("--stop-loss", type=amount, required=True,
                            help="how far below the bankroll a session may fall")
        parser.add_argument("--wait", type=wait_count, required=True,
                            help="misses in a row to wait for before a progression (0: no wait)")
        parser.add_argument("--corner-limit", type=amount, required=True,
                            help="the table's maximum stake on one corner")
    parser.add_argument("--column", metavar="NAME", help="the column of a CSV log that holds the numbers")
    form = parser.add_mutually_exclusive_group()
    form.add_argument("--json", action="store_true", help="print the results as JSON")
    form.add_argument("--csv", action="store_true", help="print one CSV row per log (audit) or per session (replay)")
    parser.add_argument("--chart", metavar="FILE.svg", help="write the chart as SVG")
    return parser


class _Failure(Exception):
    """Ends the command with one line on stderr and this exit code."""

    def __init__(self, message, code=1):
        super().__init__(message)
        self.code = code


def _no_negative_zero(value):
    if isinstance(value, float) and value == 0:
        return 0.0
    if isinstance(value, dict):
        return {key: _no_negative_zero(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [_no_negative_zero(item) for item in value]
    return value


def write_atomically(path, text):
    """Write `path` whole or not at all: a temporary file beside it, then a rename."""
    folder = os.path.dirname(os.path.abspath(path))
    temporary = os.path.join(folder, f".{os.path.basename(path)}.{os.getpid()}.tmp")
    try:
        descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
        try:
            with open(descriptor, "w", encoding="utf-8", closefd=True) as file:
                file.write(text)
            os.replace(temporary, path)
        except BaseException:
            os.unlink(temporary)
            raise
    except OSError as exc:
        raise _Failure(f"cannot write the chart {path}: {exc.strerror or exc}") from None


def _print(options, data, text, columns, rows):
    if options.json:
        print(json.dumps(_no_negative_zero(data), indent=2, allow_nan=False))
    elif options.csv:
        writer = csv.writer(sys.stdout, lineterminator="\n")
        writer.writerow(columns)
        writer.writerows(_no_negative_zero(rows))
    else:
        print(text)


def _audit(options, parser):
    from tesselon_odds_report import audit

    try:
        logs = [read_log(path, options.column) for path in options.logs]
    except LogError as exc:
        parser.error(str(exc))
    try:
        result = audit.audit_logs(logs)
    except audit.MissingSciPy as exc:
        raise _Failure(str(exc)) from None
    _print(options, result, log_text.audit_text(result), log_text.AUDIT_COLUMNS, log_text.audit_rows(result))
    if options.chart:
        name = os.path.basename(options.logs[0]) if len(logs) == 1 else f"{len(logs)} logs together"
        write_atomically(options.chart, log_charts.audit_svg(result["logs"][0] if len(logs) == 1 else result["all"],
                                                             name))
        print(f"chart written to {options.chart}", file=sys.stderr)


# The exact solver names its arguments; the command names its flags.
_FLAGS = {"base_unit": "--chip", "initial_balance": "--bankroll", "goal": "--goal", "max_loss": "--stop-loss",
          "max_corner": "--corner-limit"}


def _replay(options, parser):
    import Tesselon_odds

    from tesselon_odds_report import replay

    try:
        Tesselon_odds.live_outcomes(options.chip, options.bankroll, options.goal, options.stop_loss,
                                    options.corner_limit)
    except (TypeError, ValueError) as exc:
        name, _, rest = str(exc).partition(" ")
        parser.error(f"argument {_FLAGS[name]}: {rest}" if name in _FLAGS else str(exc))
    try:
        log = read_log(options.log, options.column)
    except LogError as exc:
        parser.error(str(exc))
    try:
        result = replay.replay(list(log.numbers), options.chip, options.bankroll, options.goal, options.stop_loss,
                               options.wait, options.corner_limit)
    except replay.ReplayError as exc:
        parser.error(str(exc))
    _print(options, replay.as_data(result), log_text.replay_text(result), log_text.SESSION_COLUMNS,
           log_text.session_rows(result))
    if options.chart:
        settings = (options.chip, options.bankroll, options.goal, options.stop_loss, options.wait)
        write_atomically(options.chart, log_charts.replay_svg(result, settings))
        print(f"chart written to {options.chart}", file=sys.stderr)


def main(argv):
    """Run `argv` (its first word "audit" or "replay"); the exit code."""
    command, *rest = argv
    parser = _parser(command)
    try:
        options = parser.parse_args(rest)
        (_audit if command == "audit" else _replay)(options, parser)
    except SystemExit as exit_:
        return exit_.code
    except _Failure as failure:
        print(f"{parser.prog}: error: {failure}", file=sys.stderr)
        return failure.code
    return 0
