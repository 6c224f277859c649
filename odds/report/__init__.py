"""tesselon-odds: what a Tesselon session really offers, chip by chip.

For each chip value it prints the exact chance that a simulated session reaches
the goal, the range a 1000-session estimate (`Tesselon_Percentage`) lands in 95%
of the time, how often the chip search (`Tesselon_Optimal_Base_Unit`) picks the
chip, and the expected loss and length of a session; with a corner limit, also
the chances of a live session's outcomes.  `--chart` draws the chances and the
expected losses as an SVG.
"""

import argparse
import contextlib
import math
import os
import re
import secrets
import stat
import sys
from xml.sax.saxutils import escape

import Tesselon_odds

_WHOLE = re.compile(r"[+-]?[0-9]+")
_OUTCOMES = ("Won", "Lost", "Table Limit", "Tied")


def amount(text):
    """An amount as the host holds it: "1" is the int 1, "0.5" the float 0.5."""
    text = text.strip()
    if _WHOLE.fullmatch(text):
        return int(text)
    try:
        return float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None


def amounts(text):
    parts = text.split(",")
    if not all(part.strip() for part in parts):
        raise argparse.ArgumentTypeError(f"expected amounts separated by commas, not {text!r}")
    return [amount(part) for part in parts]


_EPILOG = """\
exit status: 0 when the table (and the chart) are written; 2 for bad input, with a usage
message; 1 when the chart cannot be written (the table is printed first, and the file
keeps what it held)."""


def _parser():
    parser = argparse.ArgumentParser(prog="tesselon-odds", description=__doc__, epilog=_EPILOG,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bankroll", type=amount, required=True, help="initial balance of a session")
    parser.add_argument("--goal", type=amount, required=True, help="profit target above the bankroll")
    parser.add_argument("--stop-loss", type=amount, required=True,
                        help="how far below the bankroll a session may fall")
    parser.add_argument("--chips", type=amounts, required=True, help="chip values, comma separated")
    parser.add_argument("--corner-limit", type=amount, help="the table's maximum stake on one corner")
    parser.add_argument("--chart", metavar="FILE.svg",
                        help="write a chart of chances and expected losses (whole or not at all)")
    return parser


def report(chips, bankroll, goal, stop_loss, corner_limit=None):
    """One row per chip: the search's view of it, its session profile and, with a corner limit,
    its live outcomes; excluded chips keep only the search's view."""
    rows = Tesselon_odds.rank_base_units(chips, bankroll, goal, stop_loss)
    for row in rows:
        if row["admitted"]:
            row["profile"] = Tesselon_odds.session_profile(row["base_unit"], bankroll, goal, stop_loss)
            if corner_limit is not None:
                row["live"] = Tesselon_odds.live_outcomes(row["base_unit"], bankroll, goal, stop_loss,
                                                          corner_limit)
    return rows


def best_row(rows):
    """The admitted chip with the highest exact chance (the first of equals), or None."""
    admitted = [row for row in rows if row["admitted"]]
    return max(admitted, key=lambda row: row["success"]) if admitted else None


def _percent(chance):
    return f"{100 * chance:.4f}%"


def format_table(rows, corner_limit=None):
    header = ["chip", "exact chance", "1000-session estimate (95%)", "search picks it",
              "expected loss", "expected spins"]
    if corner_limit is not None:
        header += [f"live {word}" for word in _OUTCOMES]
    best = best_row(rows)
    lines = []
    for row in rows:
        mark = "*" if row is best else " "
        if not row["admitted"]:
            cells = [f"{mark}{row['base_unit']}", "not searched", "", _percent(row["search_pick"]), "", ""]
            if corner_limit is not None:
                cells += [""] * len(_OUTCOMES)
        else:
            profile = row["profile"]
            low, high = row["estimate_range"]
            cells = [f"{mark}{row['base_unit']}", _percent(row["success"]), f"{low:.1f}% to {high:.1f}%",
                     _percent(row["search_pick"]), f"{profile['expected_loss']:.2f}",
                     f"{profile['expected_spins']:.2f}"]
            if corner_limit is not None:
                cells += [_percent(row["live"][word]) for word in _OUTCOMES]
        lines.append(cells)
    widths = [max(len(cells[i]) for cells in [header] + lines) for i in range(len(header))]
    text = ["  ".join(cell.rjust(width) for cell, width in zip(cells, widths)).rstrip() for cells in [header] + lines]
    text.insert(1, "  ".join("-" * width for width in widths))
    if best is None:
        text.append("No chip passes the search's filter (at most the goal, the bankroll and the stop-loss).")
    else:
        text.append(f"* best chip: {best['base_unit']}, exact chance {_percent(best['success'])}; the chip search "
                    f"picks it {_percent(best['search_pick'])} of the time and misses it "
                    f"{_percent(1 - best['search_pick'])} of the time.")
    if corner_limit is not None:
        text.append(f"Live outcomes with a corner limit of {corner_limit}, the session stopping at the goal.")
    return "\n".join(text)


# ---------------------------------------------------------------- the chart

def _ticks(top, count=5):
    """Round tick values from 0 to at least `top`."""
    if top <= 0:
        return [0.0, 1.0]
    raw = top / count
    step = 10 ** math.floor(math.log10(raw))
    step *= next(m for m in (1, 2, 2.5, 5, 10) if m * step >= raw)
    return [i * step for i in range(math.ceil(top / step - 1e-9) + 1)]


def _panel(x0, y0, width, height, title, unit, chips, values, bands=None, best=None):
    """One plot: a point (with its band) or a bar per chip, axes, ticks and labels."""
    top = max([v for v in values if v is not None] + [hi for band in bands or [] if band for hi in band[1:]]
              + [0.0])
    ticks = _ticks(top)
    scale = height / ticks[-1]

    def y(value):
        return y0 + height - value * scale

    slot = width / max(len(chips), 1)
    out = [f'<text x="{x0 + width / 2:.1f}" y="{y0 - 14:.1f}" text-anchor="middle" class="title">'
           f'{escape(title)}</text>']
    for tick in ticks:
        out.append(f'<line x1="{x0:.1f}" y1="{y(tick):.1f}" x2="{x0 + width:.1f}" y2="{y(tick):.1f}" class="grid"/>')
        out.append(f'<text x="{x0 - 6:.1f}" y="{y(tick) + 4:.1f}" class="tick" text-anchor="end">'
                   f'{tick:g}</text>')
    out.append(f'<line x1="{x0:.1f}" y1="{y0:.1f}" x2="{x0:.1f}" y2="{y0 + height:.1f}" class="axis"/>')
    out.append(f'<line x1="{x0:.1f}" y1="{y0 + height:.1f}" x2="{x0 + width:.1f}" y2="{y0 + height:.1f}" '
               f'class="axis"/>')
    out.append(f'<text x="{x0 - 44:.1f}" y="{y0 + height / 2:.1f}" text-anchor="middle" class="axis-label" '
               f'transform="rotate(-90 {x0 - 44:.1f} {y0 + height / 2:.1f})">{escape(unit)}</text>')
    out.append(f'<text x="{x0 + width / 2:.1f}" y="{y0 + height + 38:.1f}" text-anchor="middle" '
               f'class="axis-label">chip value</text>')
    for i, (chip, value) in enumerate(zip(chips, values)):
        cx = x0 + slot * (i + 0.5)
        out.append(f'<text x="{cx:.1f}" y="{y0 + height + 18:.1f}" text-anchor="middle" class="tick">'
                   f'{escape(str(chip))}</text>')
        if value is None:
            out.append(f'<text x="{cx:.1f}" y="{y(0) - 6:.1f}" text-anchor="middle" class="note">not searched</text>')
            continue
        if bands is None:
            bar = slot * 0.5
            out.append(f'<rect x="{cx - bar / 2:.1f}" y="{y(value):.1f}" width="{bar:.1f}" '
                       f'height="{value * scale:.1f}" class="bar"/>')
            out.append(f'<text x="{cx:.1f}" y="{y(value) - 5:.1f}" text-anchor="middle" class="value">'
                       f'{value:.2f}</text>')
        else:
            low, high = bands[i]
            out.append(f'<rect x="{cx - 9:.1f}" y="{y(high):.1f}" width="18" height="{(high - low) * scale:.1f}" '
                       f'class="band"/>')
            out.append(f'<circle cx="{cx:.1f}" cy="{y(value):.1f}" r="4.5" class="point"/>')
            if i == best:
                out.append(f'<text x="{cx:.1f}" y="{y(high) - 6:.1f}" text-anchor="middle" class="best">best</text>')
            out.append(f'<text x="{cx + 13:.1f}" y="{y(value) + 4:.1f}" class="value" text-anchor="start">'
                       f'{value:.2f}</text>')
    return out


def chart_svg(rows, bankroll, goal, stop_loss):
    """The chances with the estimates' 95% bands, and the expected losses, as an SVG document."""
    chips = [row["base_unit"] for row in rows]
    chances = [100 * row["success"] if row["admitted"] else None for row in rows]
    bands = [row["estimate_range"] if row["admitted"] else None for row in rows]
    losses = [row["profile"]["expected_loss"] if row["admitted"] else None for row in rows]
    best = best_row(rows)
    panel_width = max(260, 70 * len(rows))
    width, height = 2 * panel_width + 200, 430
    body = [
        f'<text x="{width / 2:.1f}" y="30" text-anchor="middle" class="heading">'
        f'Tesselon per chip: bankroll {escape(str(bankroll))}, '
        f'goal +{escape(str(goal))}, stop-loss {escape(str(stop_loss))}</text>',
        *_panel(80, 80, panel_width, 260, "Chance of reaching the goal", "percent of sessions", chips, chances,
                bands, None if best is None else rows.index(best)),
        *_panel(panel_width + 170, 80, panel_width, 260, "Expected loss per session", "amount", chips, losses),
        f'<circle cx="86" cy="{height - 24}" r="4.5" class="point"/>',
        f'<text x="96" y="{height - 20}" class="legend">exact chance</text>',
        f'<rect x="186" y="{height - 33}" width="18" height="18" class="band"/>',
        f'<text x="210" y="{height - 20}" class="legend">where 95% of 1000-session estimates '
        f'(Tesselon_Percentage) land</text>',
    ]
    # Text alignment stays in attributes: a style rule would override them.
    style = ("text{font-family:sans-serif;fill:#222}.heading{font-size:17px;font-weight:bold}"
             ".title{font-size:13px;font-weight:bold}.tick{font-size:11px}.axis-label{font-size:12px}"
             ".value{font-size:10px;fill:#444}.legend{font-size:11px;fill:#444}"
             ".note{font-size:10px;fill:#888}.best{font-size:11px;font-weight:bold;fill:#08519c}.axis{stroke:#222;stroke-width:1}"
             ".grid{stroke:#ddd;stroke-width:1}.band{fill:#9ecae1;fill-opacity:0.7}"
             ".point{fill:#08519c}.bar{fill:#e6550d}")
    return "\n".join([
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}">',
        f"<style>{style}</style>",
        f'<rect width="{width}" height="{height}" fill="white"/>',
        *body,
        "</svg>",
        "",
    ])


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


def main(argv=None):
    words = sys.argv[1:] if argv is None else list(argv)
    if words[:1] in (["audit"], ["replay"]):  # the commands over spin logs
        from tesselon_odds_report import log_commands
        return log_commands.main(words)
    parser = _parser()
    try:
        options = parser.parse_args(argv)
        try:
            rows = report(options.chips, options.bankroll, options.goal, options.stop_loss, options.corner_limit)
        except (TypeError, ValueError) as exc:
            parser.error(str(exc))
    except SystemExit as exit_:
        return exit_.code
    print(format_table(rows, options.corner_limit))
    if options.chart:
        try:
            write_whole(options.chart, chart_svg(rows, options.bankroll, options.goal, options.stop_loss))
        except OSError as error:
            print(f"{parser.prog}: error: cannot write the chart to {options.chart}: {error.strerror or error}",
                  file=sys.stderr)
            return 1
        print(f"chart written to {options.chart}")
    return 0

