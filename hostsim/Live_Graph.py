"""Stand-in for the host's live balance chart.

There is no window: the chart remembers what it was asked to show and, when
``run`` hands it to the user, draws the balance over the spins as an SVG file
that any browser opens.
"""

import datetime
import math
import os
from xml.sax.saxutils import escape, quoteattr

OUTPUT_DIR = os.environ.get("TESSELON_CHART_DIR") or os.curdir

WIDTH, HEIGHT = 800, 450
LEFT, RIGHT, TOP, BOTTOM = 80, 30, 60, 60  # room for tick labels and captions


def _ticks(low, high, min_step=0.0, count=6):
    """Round tick values (1, 2 or 5 times a power of ten) covering low..high."""
    if high <= low:
        low, high = low - 1, high + 1
    raw = max((high - low) / count, min_step)
    power = 10.0 ** math.floor(math.log10(raw))
    step = next(m * power for m in (1, 2, 5, 10) if m * power >= raw)
    first, last = math.floor(low / step), math.ceil(high / step)
    return [k * step for k in range(first, last + 1)], step


def _label(value, step):
    decimals = max(0, -math.floor(math.log10(step)))
    return f"{value:.{decimals}f}"


def render_svg(heading, spins, balances, initial_balance):
    """The balance chart as SVG text: line of ``balances`` over ``spins``, dashed start line."""
    xs, ys = [float(x) for x in spins], [float(y) for y in balances]
    start = float(initial_balance)
    x_ticks, x_step = _ticks(min(xs), max(xs), min_step=1)
    y_ticks, y_step = _ticks(min(ys + [start]), max(ys + [start]))
    plot_w, plot_h = WIDTH - LEFT - RIGHT, HEIGHT - TOP - BOTTOM

    def px(x):
        return LEFT + (x - x_ticks[0]) / (x_ticks[-1] - x_ticks[0]) * plot_w

    def py(y):
        return TOP + plot_h - (y - y_ticks[0]) / (y_ticks[-1] - y_ticks[0]) * plot_h

    bottom, right = TOP + plot_h, LEFT + plot_w
    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}" '
        f'viewBox="0 0 {WIDTH} {HEIGHT}" font-family="sans-serif" font-size="12">',
        f"<title>{escape(heading)}</title>",
        f'<rect width="{WIDTH}" height="{HEIGHT}" fill="white"/>',
        f'<text x="{WIDTH / 2}" y="28" text-anchor="middle" font-size="18">{escape(heading)}</text>',
        f'<text x="{WIDTH / 2}" y="46" text-anchor="middle" fill="#555">'
        f"{escape(f'final balance {balances[-1]} after {spins[-1]} spins')}</text>",
    ]
    for x in x_ticks:
        parts.append(f'<line class="tick" x1="{px(x):.1f}" y1="{bottom}" x2="{px(x):.1f}" y2="{bottom + 5}" '
                     'stroke="black"/>')
        parts.append(f'<text x="{px(x):.1f}" y="{bottom + 18}" text-anchor="middle">{_label(x, x_step)}</text>')
    for y in y_ticks:
        parts.append(f'<line class="grid" x1="{LEFT}" y1="{py(y):.1f}" x2="{right}" y2="{py(y):.1f}" '
                     'stroke="#e5e5e5"/>')
        parts.append(f'<text x="{LEFT - 8}" y="{py(y) + 4:.1f}" text-anchor="end">{_label(y, y_step)}</text>')
    points = " ".join(f"{px(x):.1f},{py(y):.1f}" for x, y in zip(xs, ys))
    parts += [
        f'<line class="axis" x1="{LEFT}" y1="{bottom}" x2="{right}" y2="{bottom}" stroke="black"/>',
        f'<line class="axis" x1="{LEFT}" y1="{TOP}" x2="{LEFT}" y2="{bottom}" stroke="black"/>',
        f'<text x="{LEFT + plot_w / 2}" y="{HEIGHT - 15}" text-anchor="middle">Spin</text>',
        f'<text x="20" y="{TOP + plot_h / 2}" text-anchor="middle" '
        f'transform="rotate(-90 20 {TOP + plot_h / 2})">Balance</text>',
        f'<line class="initial-balance" x1="{LEFT}" y1="{py(start):.1f}" x2="{right}" y2="{py(start):.1f}" '
        f'stroke="#888" stroke-dasharray="6 4"/>',
        f'<polyline class="balance" points={quoteattr(points)} fill="none" stroke="#1f6fb2" stroke-width="2"/>',
        "</svg>",
    ]
    return "\n".join(parts) + "\n"


def _free_path(folder, strategy_name):
    """A new file name per chart, so a second session does not overwrite the first one's chart."""
    safe = "".join(c if c.isalnum() or c in "-_" else "_" for c in strategy_name) or "chart"
    stem = os.path.join(folder, f"{safe}_balance_{datetime.datetime.now():%Y%m%d-%H%M%S}")
    path, n = stem + ".svg", 1
    while os.path.exists(path):
        n += 1
        path = f"{stem}-{n}.svg"
    return path


class LiveGraph:
    def __init__(self, title, strategy_name, icon_path, initial_balance):
        self.title = title
        self.strategy_name = strategy_name
        self.icon_path = icon_path
        self.initial_balance = initial_balance
        self.snapshots = []  # (strategy_name, spins, balances, stake) per update
        self.path = None

    def update_graph(self, strategy_name, spins, balances, stake):
        # The strategy hands over the same lists every time and keeps growing
        # them, so copies are what records the chart as it was at this update.
        self.snapshots.append((strategy_name, list(spins), list(balances), stake))

    def keep_alive(self):
        """Nothing to keep responsive without a window."""

    def run(self):
        """Draw the last update (the start point when there was none) and report the file."""
        drawn = [snapshot for snapshot in self.snapshots if snapshot[1] and snapshot[2]]
        name, spins, balances, _ = drawn[-1] if drawn else (self.strategy_name, [0], [self.initial_balance], 0)
        os.makedirs(OUTPUT_DIR, exist_ok=True)
        path = os.path.abspath(_free_path(OUTPUT_DIR, name))
        with open(path, "w", encoding="utf-8") as file:
            file.write(render_svg(f"{self.title}: {name}", spins, balances, self.initial_balance))
        self.path = path
        print(f"Balance chart saved to {path}")
