"""What every chart of the reports is drawn with: one style (white ground, one heading, titled
panels, axes in the player's words, amounts without a currency), text, tick values, a plot's frame
and a row of legend items."""

import math
from xml.sax.saxutils import escape

_STYLE = ("text{font-family:sans-serif;fill:#222}.heading{font-size:17px;font-weight:bold}"
          ".title{font-size:13px;font-weight:bold}.subtitle{font-size:11px;fill:#444}.tick{font-size:11px}"
          ".axis-label{font-size:12px}.value{font-size:10px;fill:#444}.legend{font-size:11px;fill:#444}"
          ".note{font-size:10px;fill:#888}.best{font-size:11px;font-weight:bold;fill:#08519c}"
          ".axis{stroke:#222;stroke-width:1}.grid{stroke:#ddd;stroke-width:1}"
          ".band{fill:#9ecae1;fill-opacity:0.7}.expected{stroke:#08519c;stroke-width:1.5;stroke-dasharray:5 3}"
          ".point{fill:#08519c}.outside{fill:#d62728}.bar{fill:#e6550d}.fair{fill:#08519c}"
          ".line{fill:none;stroke:#08519c;stroke-width:1.2}.start{stroke:#888;stroke-width:1;stroke-dasharray:4 3}"
          ".Won{fill:#2ca02c}.Lost{fill:#d62728}.Table-Limit{fill:#ff7f0e}.Tied{fill:#7f7f7f}"
          ".unfinished{fill:white;stroke:#222;stroke-width:1.2}"
          ".goal{stroke:#2ca02c;stroke-width:1.5;stroke-dasharray:6 3}.floor{stroke:#d62728;stroke-width:1.5;"
          "stroke-dasharray:6 3}.mark-goal{font-size:11px;fill:#2ca02c}.mark-floor{font-size:11px;fill:#d62728}"
          ".mark-start{font-size:11px;fill:#666}.q50{fill:#08519c}.q90{fill:#4292c6}.q99{fill:#9ecae1}"
          ".mean{fill:#222}.value-halo{font-size:10px;fill:#444;paint-order:stroke;stroke:white;stroke-width:3px}.cell-label{font-size:10px;fill:#222}.cell-label-light{font-size:10px;fill:white}"
          ".chosen{fill:none;stroke:#222;stroke-width:3}.wanted{fill:none;stroke:#d62728;stroke-width:3;"
          "stroke-dasharray:5 2}")


def document(width, height, body):
    """An SVG document of `width` x `height` pixels holding the elements `body`."""
    return "\n".join([
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" viewBox="0 0 {width} {height}">',
        f"<style>{_STYLE}</style>",
        f'<rect width="{width}" height="{height}" fill="white"/>',
        *body,
        "</svg>",
        "",
    ])


def text(x, y, content, cls, anchor="middle", extra=""):
    # Alignment stays in attributes: a style rule would override them.
    return f'<text x="{x:.1f}" y="{y:.1f}" text-anchor="{anchor}" class="{cls}"{extra}>{escape(content)}</text>'


def number(value):
    """A tick or value label: thousands separated, no needless decimals, never -0."""
    if abs(value) >= 1000 or value == int(value):
        label = f"{value:,.0f}"
    else:
        label = f"{value:,.2f}".rstrip("0").rstrip(".")
    return "0" if label in ("-0", "-0.0") else label


def ticks(low, high, count=5):
    """Round tick values (1, 2, 2.5 or 5 times a power of ten) covering low..high."""
    if high <= low:
        low, high = low - 1, high + 1
    raw = (high - low) / count
    step = 10 ** math.floor(math.log10(raw))
    step *= next(m for m in (1, 2, 2.5, 5, 10) if m * step >= raw)
    first, last = math.floor(low / step + 1e-9), math.ceil(high / step - 1e-9)
    return [k * step for k in range(first, last + 1)]


def frame(x0, y0, width, height, title, subtitle, x_label, y_label, y_ticks, y_of, label_of=number):
    """A plot's title (and subtitle), grid lines at `y_ticks` (placed by `y_of`), axes and their labels."""
    out = [text(x0 + width / 2, y0 - 24, title, "title")]
    if subtitle:
        out.append(text(x0 + width / 2, y0 - 9, subtitle, "subtitle"))
    for tick in y_ticks:
        y = y_of(tick)
        out.append(f'<line x1="{x0:.1f}" y1="{y:.1f}" x2="{x0 + width:.1f}" y2="{y:.1f}" class="grid"/>')
        out.append(text(x0 - 6, y + 4, label_of(tick), "tick", "end"))
    out.append(f'<line x1="{x0:.1f}" y1="{y0:.1f}" x2="{x0:.1f}" y2="{y0 + height:.1f}" class="axis"/>')
    out.append(f'<line x1="{x0:.1f}" y1="{y0 + height:.1f}" x2="{x0 + width:.1f}" y2="{y0 + height:.1f}" '
               f'class="axis"/>')
    label_x = x0 - 62
    out.append(text(label_x, y0 + height / 2, y_label, "axis-label",
                    extra=f' transform="rotate(-90 {label_x:.1f} {y0 + height / 2:.1f})"'))
    out.append(text(x0 + width / 2, y0 + height + 36, x_label, "axis-label"))
    return out


def legend_row(x, y, items):
    """Legend items side by side: a mark (an SVG template placed by x, x0, x1 and y) and its label."""
    out = []
    for mark, label in items:
        out.append(mark.format(x=x + 5, x0=x - 6, x1=x + 16, y=y - 4))
        out.append(text(x + 22, y, label, "legend", "start"))
        x += 22 + 6.2 * len(label) + 26  # about 6.2 pixels a character at this size
    return out
