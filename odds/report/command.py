"""The `tesselon-odds` command: one parser with a subcommand per report, `chips` when the first
word is a flag."""

import argparse
import sys

from tesselon_odds_report import chips, conventions, log_commands, session, settings_map

PROG = "tesselon-odds"

DESCRIPTION = """\
What a Tesselon session really offers, computed exactly, and how a table's recorded spins behave.
With no command named (the first word a flag), the command is chips."""

EPILOG = f"""\
examples:
  {chips.EXAMPLE}
  tesselon-odds --bankroll 100 --goal 20 --stop-loss 50 --chips 0.5,1,5 --json
  {session.EXAMPLE}
  {settings_map.EXAMPLE}
  {log_commands.AUDIT_EXAMPLE}

Each command's --help shows its flags and an example.

{conventions.EXIT_STATUS}"""

# The flags the command itself answers; any other first flag starts the chips command.
_OWN_FLAGS = ("-h", "--help", "--version")


def _parser(chips_prog):
    parser = argparse.ArgumentParser(prog=PROG, description=DESCRIPTION, epilog=EPILOG,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    conventions.add_version(parser)
    subparsers = parser.add_subparsers(title="commands", metavar="COMMAND", required=True)
    chips.add_parser(subparsers, chips_prog)
    session.add_parser(subparsers, f"{PROG} session")
    settings_map.add_parser(subparsers, f"{PROG} map")
    log_commands.add_parsers(subparsers, PROG)
    return parser


def main(argv=None):
    """Runs the command on `argv` (the process's arguments when None); the exit code."""
    words = sys.argv[1:] if argv is None else list(argv)
    default = bool(words) and words[0].startswith("-") and words[0] not in _OWN_FLAGS
    # Named or not, chips is one parser; its messages name the command as it was typed.
    parser = _parser(PROG if default else f"{PROG} chips")
    try:
        options = parser.parse_args(["chips", *words] if default else words)
        options.run(options, options.parser)
    except SystemExit as exit_:
        return exit_.code
    except conventions.Failure as failure:
        print(f"{options.parser.prog}: error: {failure}", file=sys.stderr)
        return failure.code
    return 0
