"""Running the tesselon-odds command in this process, as its console script would."""

import io
import re
import sys

import tesselon_odds_report

# The settings the commands' tests play: a bankroll of 100, a goal of +20, a stop-loss of 50; and
# with them a replay's chip, wait and corner limit.
SETTINGS = ["--bankroll", "100", "--goal", "20", "--stop-loss", "50"]
REPLAY = ["--chip", "1", *SETTINGS, "--wait", "2", "--corner-limit", "100"]
NEGATIVE_ZERO = re.compile(r"-0(?:\.0+)?(?![.\d])")  # -0, -0.0, -0.0000 (and so -0.0000%), not -0.05


def run(args):
    """tesselon-odds with `args`: its exit code, and what it printed to stdout and to stderr."""
    out, err = io.StringIO(), io.StringIO()
    saved = sys.stdout, sys.stderr
    sys.stdout, sys.stderr = out, err
    try:
        code = tesselon_odds_report.main(args)
    finally:
        sys.stdout, sys.stderr = saved
    return code, out.getvalue(), err.getvalue()
