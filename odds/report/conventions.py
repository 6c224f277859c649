"""What every subcommand of `tesselon-odds` does alike: `--version`, `--json` or `--csv` beside the
text, `--chart`, the report alone on stdout (messages on stderr), and how a command ends."""

import argparse
import csv
import json
import sys
from importlib import metadata

from tesselon_odds_report.arguments import chart_file
from tesselon_odds_report.files import write_whole
from tesselon_odds_report.formats import no_negative_zero

EXIT_STATUS = """\
exit status: 0 when the report (and the chart) are written; 2 for bad input, with a usage
message naming the flag; 1 when the chart cannot be written (the report is printed first, and
the file keeps what it held) or when the audit lacks SciPy."""


class Failure(Exception):
    """Ends the command with one line on stderr and this exit code."""

    def __init__(self, message, code=1):
        super().__init__(message)
        self.code = code


def version():
    """The package's version, which is also every module's __version__."""
    try:
        return metadata.version("tesselon")
    except metadata.PackageNotFoundError:  # run from a build tree
        import Tesselon_odds
        return Tesselon_odds.__version__


def add_version(parser):
    parser.add_argument("--version", action="version", version=f"%(prog)s {version()}")


def add_output_flags(parser, csv_help, chart_help):
    """--json or --csv, and --chart, as every subcommand takes them."""
    form = parser.add_mutually_exclusive_group()
    form.add_argument("--json", action="store_true", help="print the results as JSON")
    form.add_argument("--csv", action="store_true", help=csv_help)
    parser.add_argument("--chart", metavar="FILE.svg", type=chart_file, help=chart_help)


def emit(options, data, text, columns, rows):
    """The report on stdout: `data` as JSON, `rows` under `columns` as CSV, or `text`; never a -0.0."""
    if options.json:
        print(json.dumps(no_negative_zero(data), indent=2, allow_nan=False))
    elif options.csv:
        writer = csv.writer(sys.stdout, lineterminator="\n")
        writer.writerow(columns)
        writer.writerows(no_negative_zero(rows))
    else:
        print(text)


def write_chart(path, document):
    """Writes the chart whole or not at all and says so on stderr; Failure when it cannot."""
    try:
        write_whole(path, document)
    except OSError as error:
        raise Failure(f"cannot write the chart to {path}: {error.strerror or error}") from None
    print(f"chart written to {path}", file=sys.stderr)


def subcommand(subparsers, name, prog, description, summary, example, run):
    """A subcommand's parser, which `run(options, parser)` carries out: its description, and below its
    flags its example and the exit status."""
    parser = subparsers.add_parser(name, prog=prog, description=description, help=summary,
                                   epilog=f"example:\n  {example}\n\n{EXIT_STATUS}",
                                   formatter_class=argparse.RawDescriptionHelpFormatter)
    add_version(parser)
    parser.set_defaults(run=run, parser=parser)
    return parser
