"""The session report's chart: the final balance's distribution with the start, goal and floor
marked; how many bets and table spins a session takes; and the stakes it places, as an SVG."""

from tesselon_odds_report import svg
from tesselon_odds_report.formats import OUTCOMES, corner_limit_words, duration, fixed

_QUANTILES = (("50", "q50"), ("90", "q90"), ("99", "q99"))


def _balances_panel(x0, y0, width, height, data, start, goal, floor):
    """The chance of each final balance (or bin of them) as a bar at its place on the balance axis,
    with the floor, the start and the goal as lines."""
    from tesselon_odds_report.session import histogram  # the text's bins

    rows = histogram(data["final_balance"], 60)
    low = min(floor, rows[0][0])
    high = max(goal, rows[-1][1])
    x_ticks = svg.ticks(low, high, 8)
    left, right = x_ticks[0], x_ticks[-1]
    top = max(100 * chance for *_, chance in rows)
    y_ticks = svg.ticks(0, top if top > 0 else 1)
    scale = height / (y_ticks[-1] * 1.15)  # room above the bars for the marks' names

    def px(x):
        return x0 + (x - left) / (right - left) * width

    def py(value):
        return y0 + height - value * scale

    grouped = rows[0][0] != rows[0][1]
    subtitle = ("each bar a range of balances of equal width" if grouped else "each bar one balance")
    out = svg.frame(x0, y0, width, height, "Balance at the end of a session", subtitle,
                    "final balance (amount)", "percent of sessions", y_ticks, py)
    for tick in x_ticks:
        out.append(svg.text(px(tick), y0 + height + 16, svg.number(tick), "tick"))
    # The marks first, under the bars; the start's name a line lower, as it may lie close to either
    # of the others.
    for value, cls, label, line in ((floor, "floor", f"floor {svg.number(floor)}", 0),
                                    (start, "start", f"start {svg.number(start)}", 1),
                                    (goal, "goal", f"goal {svg.number(goal)}", 0)):
        x = px(value)
        out.append(f'<line x1="{x:.1f}" y1="{y0:.1f}" x2="{x:.1f}" y2="{y0 + height:.1f}" class="{cls}"/>')
        # Beside its line, towards the plot's middle.
        anchor, dx = ("start", 4) if x < x0 + width / 2 else ("end", -4)
        out.append(svg.text(x + dx, y0 + 12 + 14 * line, label, f"mark-{cls}", anchor))
    # A bar is as wide as the balances (or the bin) it stands for, and at least visible.
    spacing = min((b[0] - a[0] for a, b in zip(rows, rows[1:])), default=right - left)
    bar = max(min(spacing / (right - left) * width * 0.8, 26), 1.5)
    for lo, hi, chance in rows:
        if chance <= 0:
            continue
        cx = px((lo + hi) / 2)
        out.append(f'<rect x="{cx - bar / 2:.1f}" y="{py(100 * chance):.1f}" width="{bar:.1f}" '
                   f'height="{100 * chance * scale:.1f}" class="bar"/>')
        if len(rows) <= 16:
            out.append(svg.text(cx, py(100 * chance) - 5, f"{100 * chance:.1f}%", "value-halo"))
    return out


def _length_panel(x0, y0, width, data):
    """Bets and table spins as bars split where half, nine in ten and 99 in 100 sessions end, the
    mean marked; the table spins' quantiles also as time at the table."""
    rows = [("bets", data["bets_quantiles"], data["expected_bets"]),
            ("table spins", data["table_spins_quantiles"], data["expected_table_spins"])]
    high = max(quantiles["99"] for _, quantiles, _ in rows)
    ticks = svg.ticks(0, high if high > 0 else 1, 6)

    def px(x):
        return x0 + x / ticks[-1] * width

    out = [svg.text(x0 + width / 2, y0 - 24, "How long a session lasts", "title"),
           svg.text(x0 + width / 2, y0 - 9, "split where half, 9 in 10 and 99 in 100 of the sessions have ended",
                    "subtitle")]
    height = 150
    for tick in ticks:
        x = px(tick)
        out.append(f'<line x1="{x:.1f}" y1="{y0:.1f}" x2="{x:.1f}" y2="{y0 + height:.1f}" class="grid"/>')
        out.append(svg.text(x, y0 + height + 16, svg.number(tick), "tick"))
    out.append(f'<line x1="{x0:.1f}" y1="{y0 + height:.1f}" x2="{x0 + width:.1f}" y2="{y0 + height:.1f}" '
               'class="axis"/>')
    out.append(svg.text(x0 + width / 2, y0 + height + 36, "spins", "axis-label"))
    seconds = data["time"]["seconds_per_spin"]
    for i, (name, quantiles, mean) in enumerate(rows):
        y = y0 + 18 + 72 * i
        out.append(svg.text(x0 - 8, y + 13, name, "tick", "end"))
        last = 0
        for key, cls in _QUANTILES:
            out.append(f'<rect x="{px(last):.1f}" y="{y:.1f}" width="{px(quantiles[key]) - px(last):.1f}" '
                       f'height="18" class="{cls}"/>')
            last = quantiles[key]
        out.append(f'<rect x="{px(mean) - 1.5:.1f}" y="{y - 4:.1f}" width="3" height="26" class="mean"/>')
        detail = ", ".join(f"{key}% within {quantiles[key]:,}" for key, _ in _QUANTILES)
        out.append(svg.text(x0, y + 34, f"mean {fixed(mean, 1)}; {detail}", "legend", "start"))
        if name == "table spins":
            times = ", ".join(duration(quantiles[key] * seconds) for key, _ in _QUANTILES)
            out.append(svg.text(x0, y + 49, f"at {svg.number(seconds)} s a spin: {times} (mean "
                                f"{duration(mean * seconds)})", "legend", "start"))
    return out


def _stakes_panel(x0, y0, width, height, data):
    """The chance that a session places each stake (or a larger one)."""
    stakes = data["largest_stake"]
    y_ticks = svg.ticks(0, 100)
    scale = height / 112  # room above a bar of 100% for its value

    def py(value):
        return y0 + height - value * scale

    out = svg.frame(x0, y0, width, height, "Stakes placed",
                    "the chance that a session places the stake or a larger one",
                    "stake on the six corners (amount)", "percent of sessions", y_ticks, py)
    slot = width / max(len(stakes), 1)
    bar = min(slot * 0.6, 40)
    for i, (stake, chance) in enumerate(stakes):
        cx = x0 + slot * (i + 0.5)
        out.append(f'<rect x="{cx - bar / 2:.1f}" y="{py(100 * chance):.1f}" width="{bar:.1f}" '
                   f'height="{100 * chance * scale:.1f}" class="bar"/>')
        if len(stakes) <= 14:
            out.append(svg.text(cx, py(100 * chance) - 5, f"{100 * chance:.1f}%", "value"))
        if len(stakes) <= 14 or i % -(-len(stakes) // 14) == 0:
            out.append(svg.text(cx, y0 + height + 16, svg.number(stake), "tick"))
    return out


def chart_svg(data, options):
    """The chart of a session report's `data` (as session.report makes it) for its `options`."""
    start = round(options.bankroll, 2)
    goal, floor = start + round(options.goal, 2), start - round(options.stop_loss, 2)
    settings = data["settings"]
    limit = corner_limit_words(settings["corner_limit"])
    wait = "no wait" if not settings["wait"] else f"wait {settings['wait']}"
    width = 1000
    outcomes = data["outcomes"]
    body = [svg.text(width / 2, 30, f"Tesselon live session: chip {options.chip}, bankroll {options.bankroll}, goal "
                     f"+{options.goal}, stop-loss {options.stop_loss}, {limit}, {wait}", "heading"),
            svg.text(width / 2, 52, "   ".join(f"{word} {100 * outcomes[word]:.2f}%" for word in OUTCOMES)
                     + f"   expected loss {fixed(data['expected_loss'])}", "title")]
    body += _balances_panel(90, 110, width - 130, 240, data, start, goal, floor)
    body += _length_panel(110, 470, 380, data)
    body += _stakes_panel(680, 470, width - 720, 150, data)
    y = 700
    rect = '<rect x="{x0}" y="{y}" width="14" height="10" class="%s" transform="translate(0 -5)"/>'
    line = '<line x1="{x0}" y1="{y}" x2="{x1}" y2="{y}" class="%s"/>'
    body += svg.legend_row(100, y, [(line % "floor", "floor: bankroll - stop-loss"),
                                    (line % "start", "start: the bankroll"),
                                    (line % "goal", "goal: bankroll + goal")])
    body += svg.legend_row(100, y + 20, [(rect % "q50", "half of the sessions end within"),
                                         (rect % "q90", "9 in 10"), (rect % "q99", "99 in 100"),
                                         ('<rect x="{x}" y="{y}" width="3" height="14" class="mean" '
                                          'transform="translate(0 -7)"/>', "mean")])
    return svg.document(width, y + 40, body)
