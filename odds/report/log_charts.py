"""Charts of spin logs, as SVG documents: the audit's counts and miss runs, the replay's balance.

Drawn in the style of the chip chart: white ground, one heading, titled panels, axes in the
player's words (amounts without a currency), values where they help and a legend below.
"""

import math

from tesselon_odds_report import svg
from tesselon_odds_report.formats import OUTCOMES, p_text, signed


def _percent(chance):
    return f"{100 * chance:.2f}%" if chance >= 1e-4 else f"{100 * chance:.1e}%" if chance else "0%"


def _counts_panel(x0, y0, width, height, entry):
    counts = entry["chi_square"]["counts"]
    low, high = entry["chi_square"]["fair_range"]
    expected = entry["spins"] / len(counts)
    margin = max((high - low) * 0.2, 1)
    ticks = svg.ticks(max(0, min(counts + [low]) - margin), max(counts + [high]) + margin)
    bottom, top = ticks[0], ticks[-1]

    def y(value):
        return y0 + height - (value - bottom) / (top - bottom) * height

    slot = width / len(counts)
    outside = sum(not low <= c <= high for c in counts)
    subtitle = (f"chi-square p = {p_text(entry['chi_square']['p_value'])}; "
                f"{outside} of 37 counts outside the band" if outside else
                f"chi-square p = {p_text(entry['chi_square']['p_value'])}; every count inside the band")
    out = svg.frame(x0, y0, width, height, "How often each number came up", subtitle, "number", "spins", ticks, y)
    out.append(f'<rect x="{x0:.1f}" y="{y(high):.1f}" width="{width:.1f}" height="{y(low) - y(high):.1f}" '
               f'class="band"/>')
    out.append(f'<line x1="{x0:.1f}" y1="{y(expected):.1f}" x2="{x0 + width:.1f}" y2="{y(expected):.1f}" '
               f'class="expected"/>')
    for number, count in enumerate(counts):
        cx = x0 + slot * (number + 0.5)
        out.append(svg.text(cx, y0 + height + 16, str(number), "tick"))
        cls = "point" if low <= count <= high else "outside"
        out.append(f'<circle cx="{cx:.1f}" cy="{y(count):.1f}" r="4" class="{cls}"/>')
        if cls == "outside":
            above = count > high
            out.append(svg.text(cx, y(count) + (-8 if above else 16), svg.number(count), "value"))
    return out


def _runs_panel(x0, y0, width, height, entry):
    rows = entry["miss_runs"]["counts"]
    floor = 0.1
    highest = max([r["runs"] for r in rows] + [r["fair_range"][1] for r in rows] + [r["expected"] for r in rows] + [1])
    decades = list(range(int(math.log10(floor)), math.ceil(math.log10(highest)) + 1))
    bottom, top = decades[0], decades[-1]

    def y(value):
        value = max(value, floor)
        return y0 + height - (math.log10(value) - bottom) / (top - bottom) * height

    slot = width / max(len(rows), 1)
    longest = entry["miss_runs"]["longest"]
    subtitle = (f"longest run {longest}: a run at least that long turns up in "
                f"{_percent(entry['miss_runs']['p_value'])} of fair logs this long" if longest else "no miss at all")
    out = svg.frame(x0, y0, width, height, "Runs of misses (spins in a row outside the 24 numbers of the bet set)",
                    subtitle, "length of the run (spins)", "runs (log scale)", [10.0 ** d for d in decades], y)
    for row in rows:
        cx = x0 + slot * (row["length"] - 0.5)
        bar = min(slot * 0.45, 22)
        low, high = row["fair_range"]
        out.append(f'<rect x="{cx - bar / 2 - 4:.1f}" y="{y(high):.1f}" width="{bar + 8:.1f}" '
                   f'height="{max(y(low) - y(high), 1.5):.1f}" class="band"/>')
        if row["runs"]:
            out.append(f'<rect x="{cx - bar / 2:.1f}" y="{y(row["runs"]):.1f}" width="{bar:.1f}" '
                       f'height="{y0 + height - y(row["runs"]):.1f}" class="bar"/>')
        out.append(f'<rect x="{cx - bar / 2 - 4:.1f}" y="{y(row["expected"]) - 1.5:.1f}" width="{bar + 8:.1f}" '
                   f'height="3" class="fair"/>')
        out.append(svg.text(cx, y(max(row["runs"], high, row["expected"])) - 5, svg.number(row["runs"]), "value"))
        out.append(svg.text(cx, y0 + height + 16, str(row["length"]), "tick"))
    return out


_TEST_NAMES = {"chi_square": "the fit of the 37 numbers", "bet_set": "the bet set's hit rate",
               "miss_runs": "the longest miss run", "serial": "lag-1 dependence", "repeats": "repeated readings"}


def _verdict_line(entry):
    if entry["verdict"] == "fair":
        return "fair: no test rejects a fair wheel at 1% after Holm's correction"
    reasons = [_TEST_NAMES[name] for name in entry["suspect"]]
    if "repeats" in entry["suspect"] and entry["repeats"]:
        run = max(entry["repeats"], key=lambda r: r["length"])
        where = f" of {run['file']}" if "file" in run else ""
        reasons[entry["suspect"].index("repeats")] += f" ({run['length']} x {run['number']} from index " \
                                                      f"{run['index']:,}{where})"
    return "suspect: a fair wheel is rejected at 1% (Holm-corrected) by " + ", ".join(reasons)


def audit_svg(entry, name):
    """The 37 counts with the band a fair wheel keeps them in, and the miss runs against their exact
    distribution, for one audit entry (one log, or all together); `name` says which."""
    width = 960
    plot = width - 140
    body = [svg.text(width / 2, 30, f"Spin log audit: {name}, {entry['spins']:,} spins", "heading"),
            svg.text(width / 2, 52, f"verdict {_verdict_line(entry)}", "title")]
    body += _counts_panel(100, 120, plot, 240, entry)
    body += _runs_panel(100, 500, plot, 240, entry)
    y = 820
    body += [
        f'<rect x="100" y="{y - 12}" width="18" height="14" class="band"/>',
        svg.text(124, y, "where a fair wheel keeps the counts: all 37 numbers' at least 95% of the time (top); "
                 "each length's about 95% of the time (bottom)", "legend", "start"),
        f'<circle cx="109" cy="{y + 17}" r="4" class="point"/>',
        svg.text(124, y + 21, "count of a number", "legend", "start"),
        f'<circle cx="249" cy="{y + 17}" r="4" class="outside"/>',
        svg.text(264, y + 21, "count outside the band", "legend", "start"),
        f'<line x1="410" y1="{y + 17}" x2="434" y2="{y + 17}" class="expected"/>',
        svg.text(440, y + 21, "expected count of a number", "legend", "start"),
        f'<rect x="100" y="{y + 32}" width="14" height="12" class="bar"/>',
        svg.text(124, y + 42, "runs of that length in the log", "legend", "start"),
        f'<rect x="300" y="{y + 36}" width="18" height="3" class="fair"/>',
        svg.text(324, y + 42, "expected number of such runs in a fair log this long", "legend", "start"),
    ]
    return svg.document(width, y + 62, body)


def _envelope(xs, ys, columns):
    """The points of a long line thinned to what `columns` pixel columns show: in each column its
    first, lowest, highest and last point, in order."""
    if len(xs) <= 4 * columns:
        return list(zip(xs, ys))
    first, last = xs[0], xs[-1]
    kept, bucket = [], []

    def flush():
        if bucket:
            chosen = {bucket[0], bucket[-1], min(bucket, key=lambda i: ys[i]), max(bucket, key=lambda i: ys[i])}
            kept.extend((xs[i], ys[i]) for i in sorted(chosen))

    column = None
    for i, x in enumerate(xs):
        c = int((x - first) / (last - first) * columns) if last > first else 0
        if c != column:
            flush()
            bucket, column = [], c
        bucket.append(i)
    flush()
    return kept


def replay_svg(result, settings):
    """The replay's balance over the log, session after session (each session's result added to the
    bankroll), with each session's end marked by its outcome."""
    chip, bankroll, goal, stop_loss, wait = settings
    width, height = 960, 520
    x0, y0, plot_w, plot_h = 100, 100, width - 140, 300
    start = round(bankroll, 2)
    # Spin i of the log is played between x = i and x = i + 1: the balance steps at each spin's end.
    xs, ys, balance = [result.first_spin], [start], start * 100
    for i, change in enumerate(result.changes, result.first_spin + 1):
        balance += change
        xs.append(i)
        ys.append(balance / 100)
    ends, total = [], 0.0
    for session in result.sessions:
        total += session.final_balance - start
        ends.append((session.first_spin + session.table_spins, start + total, session))
    left, right = result.first_spin, max(result.first_spin + len(result.changes), result.first_spin + 1)
    x_ticks = [tick for tick in svg.ticks(left, right) if left <= tick <= right]
    y_ticks = svg.ticks(min(ys), max(ys))
    bottom, top = y_ticks[0], y_ticks[-1]

    def px(x):
        return x0 + (x - left) / (right - left) * plot_w

    def py(y):
        return y0 + plot_h - (y - bottom) / (top - bottom) * plot_h

    summary = result.summary
    subtitle = (f"{summary['finished']} finished sessions, total result {signed(summary['total_change'])}; "
                f"mean per session {signed(summary['mean_change'])}, exact expectation "
                f"{signed(summary['expected_change'])}" if summary["finished"] else "no session finished")
    body = [svg.text(width / 2, 30, f"Replay: chip {chip}, bankroll {bankroll}, goal +{goal}, stop-loss {stop_loss}, "
                     f"wait {wait}, corner limit {svg.number(result.max_corner)}", "heading")]
    body += svg.frame(x0, y0, plot_w, plot_h, "Balance across the sessions, one after another", subtitle,
                      "spins of the log played", "balance: bankroll + results so far (amount)", y_ticks, py)
    for tick in x_ticks:
        body.append(svg.text(px(tick), y0 + plot_h + 16, svg.number(tick), "tick"))
    body.append(f'<line x1="{x0:.1f}" y1="{py(start):.1f}" x2="{x0 + plot_w:.1f}" y2="{py(start):.1f}" class="start"/>')
    points = " ".join(f"{px(x):.1f},{py(y):.1f}" for x, y in _envelope(xs, ys, plot_w))
    body.append(f'<polyline points="{points}" class="line"/>')
    radius = 4 if len(ends) <= 60 else 2.5 if len(ends) <= 400 else 1.6
    for x, y, session in ends:
        cls = session.outcome.replace(" ", "-") if session.finished else "unfinished"
        body.append(f'<circle cx="{px(x):.1f}" cy="{py(y):.1f}" r="{radius}" class="{cls}"/>')
    items = []
    for word in (*OUTCOMES, "unfinished"):
        count = sum(1 for *_, s in ends if (s.outcome if s.finished else "unfinished") == word)
        label = f"{word} ({count})" if word != "unfinished" else f"unfinished at the log's end ({count})"
        items.append((f'<circle cx="{{x}}" cy="{{y}}" r="4.5" class="{word.replace(" ", "-")}"/>', label))
    body.append(svg.text(100, y0 + plot_h + 66, "session ends:", "legend", "start"))
    body += svg.legend_row(190, y0 + plot_h + 66, items)
    line = '<line x1="{x0}" y1="{y}" x2="{x1}" y2="{y}" class="%s"/>'
    body += svg.legend_row(100, y0 + plot_h + 88, [
        (line % "start", "the bankroll, where the first session starts"),
        (line % "line", "bankroll + the results of the sessions so far")])
    return svg.document(width, height, body)
