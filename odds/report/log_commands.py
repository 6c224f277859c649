"""`tesselon-odds audit` and `tesselon-odds replay`: the subcommands over spin logs."""

import os

from tesselon_odds_report import conventions, log_charts, log_text
from tesselon_odds_report.arguments import add_session_amounts, amount, count, solver_error
from tesselon_odds_report.spin_log import LogError, read_log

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
"""

AUDIT_EXAMPLE = "tesselon-odds audit spins.txt --chart audit.svg"

REPLAY_HELP = """\
How would the strategy have done on a table's real spins?  Plays the real Tesselon_Strategy
session after session over the log, through a table of the stand-in host that replays the log's
numbers: the first --wait spins fill the table's history strip, every later session starts at the
spin after the one before ends, and a session still running at the log's end is reported as
unfinished.  Prints each session, then the share of Won sessions against the exact live chance and
the mean change of balance against its exact expectation.
"""

REPLAY_EXAMPLE = ("tesselon-odds replay spins.txt --chip 1 --bankroll 100 --goal 20 --stop-loss 50 --wait 2 "
                  "--corner-limit 100")


def _add_log_flags(parser, csv_help, chart_help):
    parser.add_argument("--column", metavar="NAME", help="the column of a CSV log that holds the numbers")
    conventions.add_output_flags(parser, csv_help, chart_help)


def add_parsers(subparsers, prog):
    audit = conventions.subcommand(subparsers, "audit", f"{prog} audit", AUDIT_HELP,
                                   "does a spin log behave like a fair wheel?", AUDIT_EXAMPLE, _audit)
    audit.add_argument("logs", nargs="+", metavar="LOG", help="spin log files, oldest spin first")
    _add_log_flags(audit, "print one CSV row per log, and one for all together", "write the chart as SVG")
    replay = conventions.subcommand(subparsers, "replay", f"{prog} replay", REPLAY_HELP,
                                    "the strategy played over a spin log", REPLAY_EXAMPLE, _replay)
    replay.add_argument("log", metavar="LOG", help="a spin log file, oldest spin first")
    replay.add_argument("--chip", type=amount, required=True, help="the base unit: the stake on each corner")
    add_session_amounts(replay, "each session")
    replay.add_argument("--wait", type=count, required=True,
                        help="misses in a row to wait for before a progression (0: no wait)")
    replay.add_argument("--corner-limit", type=amount, required=True,
                        help="the table's maximum stake on one corner")
    _add_log_flags(replay, "print one CSV row per session", "write the chart as SVG")


def _audit(options, parser):
    from tesselon_odds_report import audit

    try:
        logs = [read_log(path, options.column) for path in options.logs]
    except LogError as exc:
        parser.error(str(exc))
    try:
        result = audit.audit_logs(logs)
    except audit.MissingSciPy as exc:
        raise conventions.Failure(str(exc)) from None
    conventions.emit(options, result, log_text.audit_text(result), log_text.AUDIT_COLUMNS,
                     log_text.audit_rows(result))
    if options.chart:
        name = os.path.basename(options.logs[0]) if len(logs) == 1 else f"{len(logs)} logs together"
        conventions.write_chart(options.chart, log_charts.audit_svg(result["logs"][0] if len(logs) == 1
                                                                    else result["all"], name))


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
        parser.error(solver_error(exc, _FLAGS))
    try:
        log = read_log(options.log, options.column)
    except LogError as exc:
        parser.error(str(exc))
    try:
        result = replay.replay(list(log.numbers), options.chip, options.bankroll, options.goal, options.stop_loss,
                               options.wait, options.corner_limit)
    except replay.ReplayError as exc:
        parser.error(str(exc))
    conventions.emit(options, replay.as_data(result), log_text.replay_text(result), log_text.SESSION_COLUMNS,
                     log_text.session_rows(result))
    if options.chart:
        settings = (options.chip, options.bankroll, options.goal, options.stop_loss, options.wait)
        conventions.write_chart(options.chart, log_charts.replay_svg(result, settings))
