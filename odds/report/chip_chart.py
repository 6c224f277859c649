"""The chip report's chart: the chance of each chip with the band its estimates land in, and its
expected loss, as an SVG document."""

from tesselon_odds_report import svg
from tesselon_odds_report.formats import fixed


def _panel(x0, y0, width, height, title, unit, chips, values, bands=None, best=None):
    """One plot: a point (with its band) or a bar per chip, axes, ticks and labels."""
    top = max([v for v in values if v is not None] + [hi for band in bands or [] if band for hi in band[1:]]
              + [0.0])
    ticks = svg.ticks(0, top if top > 0 else 1)
    scale = height / ticks[-1]

    def y(value):
        return y0 + height - value * scale

    slot = width / max(len(chips), 1)
    out = svg.frame(x0, y0, width, height, title, None, "chip value", unit, ticks, y)
    for i, (chip, value) in enumerate(zip(chips, values)):
        cx = x0 + slot * (i + 0.5)
        out.append(svg.text(cx, y0 + height + 18, str(chip), "tick"))
        if value is None:
            out.append(svg.text(cx, y(0) - 6, "not searched", "note"))
            continue
        if bands is None:
            bar = slot * 0.5
            out.append(f'<rect x="{cx - bar / 2:.1f}" y="{y(value):.1f}" width="{bar:.1f}" '
                       f'height="{value * scale:.1f}" class="bar"/>')
            out.append(svg.text(cx, y(value) - 5, fixed(value, 2, grouping=False), "value"))
        else:
            low, high = bands[i]
            out.append(f'<rect x="{cx - 9:.1f}" y="{y(high):.1f}" width="18" height="{(high - low) * scale:.1f}" '
                       f'class="band"/>')
            out.append(f'<circle cx="{cx:.1f}" cy="{y(value):.1f}" r="4.5" class="point"/>')
            if i == best:
                out.append(svg.text(cx, y(high) - 6, "best", "best"))
            out.append(svg.text(cx + 13, y(value) + 4, fixed(value, 2, grouping=False), "value", "start"))
    return out


def chart_svg(rows, best, bankroll, goal, stop_loss):
    """The chances with the estimates' 95% bands, and the expected losses, of the report's rows
    (`best` the row marked best, or None); the chips not searched are named below, with why."""
    chips = [row["base_unit"] for row in rows]
    chances = [100 * row["success"] if row["admitted"] else None for row in rows]
    bands = [row["estimate_range"] if row["admitted"] else None for row in rows]
    losses = [row["profile"]["expected_loss"] if row["admitted"] else None for row in rows]
    panel_width = max(260, 70 * len(rows))
    width = 2 * panel_width + 200
    refused = _lines(width - 200, "not searched: ", [f"{row['base_unit']} ({row['reason']})" for row in rows
                                                     if not row["admitted"]])
    legend = 406
    body = [
        svg.text(width / 2, 30, f"Tesselon per chip: bankroll {bankroll}, goal +{goal}, stop-loss {stop_loss}",
                 "heading"),
        *_panel(90, 90, panel_width, 250, "Chance of reaching the goal", "percent of sessions", chips, chances,
                bands, None if best is None else rows.index(best)),
        *_panel(panel_width + 180, 90, panel_width, 250, "Expected loss per session", "amount", chips, losses),
        f'<circle cx="106" cy="{legend - 4}" r="4.5" class="point"/>',
        svg.text(116, legend, "exact chance", "legend", "start"),
        f'<rect x="206" y="{legend - 13}" width="18" height="18" class="band"/>',
        svg.text(230, legend, "where 95% of the strategy's 1000-session estimates land", "legend", "start"),
        *(svg.text(100, legend + 22 + 18 * i, line, "legend", "start") for i, line in enumerate(refused)),
    ]
    return svg.document(width, 430 + 18 * len(refused), body)


def _lines(width, lead, items):
    """`lead` and the `items`, separated by commas, in lines of at most about `width` pixels (about
    6.2 pixels a character of the legend); none without items."""
    if not items:
        return []
    pieces = [item + "," for item in items[:-1]] + items[-1:]
    lines = [lead + pieces[0]]
    for piece in pieces[1:]:
        if 6.2 * len(f"{lines[-1]} {piece}") > width:
            lines.append(piece)
        else:
            lines[-1] += " " + piece
    return lines
