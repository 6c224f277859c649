"""The map's chart: the live chance of the goal and the expected loss over goal x stop-loss, as two
heatmaps with the best cell (and the --want cell) marked, as an SVG."""

from tesselon_odds_report import svg
from tesselon_odds_report.formats import corner_limit_words, fixed

# Colour scales from light to dark: chances in greens, losses in reds.
_GREENS = ((247, 252, 245), (0, 109, 44))
_REDS = ((255, 245, 240), (165, 15, 21))


def _colour(scale, t):
    (r0, g0, b0), (r1, g1, b1) = scale
    t = min(max(t, 0.0), 1.0)
    return f"#{round(r0 + (r1 - r0) * t):02x}{round(g0 + (g1 - g0) * t):02x}{round(b0 + (b1 - b0) * t):02x}"


def _amount(value):
    return svg.number(round(value, 2))


def _heatmap(x0, y0, cell_w, cell_h, grid, goals, stop_losses, title, value_of, label_of, scale, best, wanted):
    flat = [cell for row in grid for cell in row]
    lowest, highest = min(flat, key=value_of), max(flat, key=value_of)  # the scale's ends
    low, high = value_of(lowest), value_of(highest)
    width, height = cell_w * len(stop_losses), cell_h * len(goals)
    out = [svg.text(x0 + width / 2, y0 - 12, title, "title")]
    for i, (goal, row) in enumerate(zip(goals, grid)):
        y = y0 + i * cell_h
        out.append(svg.text(x0 - 6, y + cell_h / 2 + 4, f"+{_amount(goal)}", "tick", "end"))
        for j, cell in enumerate(row):
            x = x0 + j * cell_w
            t = (value_of(cell) - low) / (high - low) if high > low else 0.5
            out.append(f'<rect x="{x:.1f}" y="{y:.1f}" width="{cell_w:.1f}" height="{cell_h:.1f}" '
                       f'fill="{_colour(scale, t)}" stroke="white" stroke-width="1"/>')
            if cell_w >= 38 and cell_h >= 16:
                out.append(svg.text(x + cell_w / 2, y + cell_h / 2 + 4, label_of(cell),
                                    "cell-label-light" if t > 0.55 else "cell-label"))
            for marked, cls in ((best, "chosen"), (wanted, "wanted")):
                if cell is marked:
                    # The --want frame inside the best one, where both mark one cell.
                    most, share = (2.5, 0.1) if cls == "chosen" else (5.5, 0.22)
                    inset = min(most, min(cell_w, cell_h) * share)
                    out.append(f'<rect x="{x + inset:.1f}" y="{y + inset:.1f}" width="{cell_w - 2 * inset:.1f}" '
                               f'height="{cell_h - 2 * inset:.1f}" class="{cls}"/>')
    for j, stop_loss in enumerate(stop_losses):
        out.append(svg.text(x0 + (j + 0.5) * cell_w, y0 + height + 16, _amount(stop_loss), "tick"))
    out.append(svg.text(x0 + width / 2, y0 + height + 36, "stop-loss (amount)", "axis-label"))
    label_x = x0 - 52
    out.append(svg.text(label_x, y0 + height / 2, "goal (amount)", "axis-label",
                        extra=f' transform="rotate(-90 {label_x:.1f} {y0 + height / 2:.1f})"'))
    # The colour scale, below.
    bar_y = y0 + height + 52
    steps = 24
    for k in range(steps):
        out.append(f'<rect x="{x0 + width * k / steps:.1f}" y="{bar_y:.1f}" width="{width / steps + 0.5:.1f}" '
                   f'height="10" fill="{_colour(scale, k / (steps - 1))}"/>')
    out.append(svg.text(x0, bar_y + 24, label_of(lowest), "legend", "start"))
    out.append(svg.text(x0 + width, bar_y + 24, label_of(highest), "legend", "end"))
    return out


def rows_of(cells, goals, stop_losses):
    """The map's cells, goals outer, as one row a goal."""
    return [cells[i * len(stop_losses):(i + 1) * len(stop_losses)] for i in range(len(goals))]


def chart_svg(cells, options, best, wanted):
    goals, stop_losses = options.goals, options.stop_losses
    grid = rows_of(cells, goals, stop_losses)
    cell_w = max(min(560 / max(len(stop_losses), 1), 80), 24)
    cell_h = max(min(360 / max(len(goals), 1), 34), 14)
    map_w, map_h = cell_w * len(stop_losses), cell_h * len(goals)
    left = 110
    gap = 130
    width = left + 2 * map_w + gap + 40
    limit = corner_limit_words(options.corner_limit)
    body = [svg.text(width / 2, 30, f"Tesselon live sessions: chip {options.chip}, bankroll {options.bankroll}, "
                     f"{limit}", "heading"),
            svg.text(width / 2, 50, "each cell a goal and stop-loss; darker is more", "subtitle")]
    top = 100
    body += _heatmap(left, top, cell_w, cell_h, grid, goals, stop_losses, "Chance of reaching the goal",
                     lambda cell: cell["live_won"], lambda cell: f"{100 * cell['live_won']:.1f}%", _GREENS, best,
                     wanted)
    body += _heatmap(left + map_w + gap, top, cell_w, cell_h, grid, goals, stop_losses, "Expected loss per session",
                     lambda cell: cell["expected_loss"], lambda cell: fixed(cell["expected_loss"], 2,
                                                                             grouping=False),
                     _REDS, best, wanted)
    y = top + map_h + 112
    items = [('<rect x="{x0}" y="{y}" width="18" height="12" class="chosen" transform="translate(0 -6)"/>',
              "highest chance" + (f": goal +{_amount(best['goal'])}, stop-loss {_amount(best['max_loss'])}"
                                  if best else ""))]
    if options.want is not None:
        words = (f"least expected loss with a chance of at least {svg.number(options.want)}%: goal "
                 f"+{_amount(wanted['goal'])}, stop-loss {_amount(wanted['max_loss'])}" if wanted else
                 f"no cell reaches a chance of {svg.number(options.want)}%")
        items.append(('<rect x="{x0}" y="{y}" width="18" height="12" class="wanted" transform="translate(0 -6)"/>',
                      words))
    for i, item in enumerate(items):
        body += svg.legend_row(left, y + 20 * i, [item])
    return svg.document(width, y + 20 * len(items) + 16, body)
