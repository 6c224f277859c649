"""Running the tesselon-odds command in this process, as its console script would."""

import io
import sys

import tesselon_odds_report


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
