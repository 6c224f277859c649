"""Numbers as the reports print them: fixed decimals, signs, percentages and p-values, never a
negative zero (a value that rounds to zero is printed as zero, and data holds 0.0 for -0.0)."""

# The outcome words of a live session, in the order every report lists them.
OUTCOMES = ("Won", "Lost", "Table Limit", "Tied")


def fixed(value, digits=2, grouping=True):
    """`value` with `digits` decimals (thousands separated unless `grouping` is false), never as -0.00."""
    text = f"{value:,.{digits}f}" if grouping else f"{value:.{digits}f}"
    return text[1:] if text.startswith("-") and not text.strip("-0.,") else text


def plain(value, grouping=True):
    """An amount as `fixed` prints it, without ".00" when it is whole: 20, 0.5, 1,000."""
    return fixed(value, 2, grouping).removesuffix(".00")


def corner_limit_words(limit):
    """The table's corner limit as the reports' titles name it."""
    return "no corner limit" if limit is None else f"corner limit {limit}"


def signed(value, digits=2):
    """`fixed` with a "+" before a positive value (zero has no sign)."""
    text = fixed(value, digits)
    return text if text.startswith("-") or not text.strip("0.,") else "+" + text


def percent(chance, digits=4):
    """A chance as a percentage: 0.5 is "50.0000%"."""
    return fixed(100 * chance, digits) + "%"


def p_text(value):
    if value is None:
        return "n/a"
    if value == 0:
        return "< 1e-300"
    return f"{value:.4f}" if value >= 1e-4 else f"{value:.1e}"


def no_negative_zero(value):
    """`value` (numbers, dicts, lists and tuples of them) with every -0.0 as 0.0 and tuples as lists."""
    if isinstance(value, float) and value == 0:
        return 0.0
    if isinstance(value, dict):
        return {key: no_negative_zero(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [no_negative_zero(item) for item in value]
    return value


def duration(seconds):
    """A time at the table as a player reads it: "40 s", "54 min", "16 h 13 min" (rounded to the
    second under a minute, else to the minute)."""
    if seconds < 59.5:
        return f"{round(seconds)} s"
    minutes = round(seconds / 60)
    if minutes < 60:
        return f"{minutes} min"
    hours, minutes = divmod(minutes, 60)
    return f"{hours:,} h {minutes} min" if minutes else f"{hours:,} h"


def table(header, rows, left=(0,)):
    """`rows` of cells under `header` as lines of aligned columns, a rule under the header: the
    columns numbered in `left` flush left, the others flush right."""
    widths = [max(len(line[i]) for line in [header, *rows]) for i in range(len(header))]

    def line(cells):
        return "  ".join(cell.ljust(width) if i in left else cell.rjust(width)
                         for i, (cell, width) in enumerate(zip(cells, widths))).rstrip()
    return [line(header), "  ".join("-" * width for width in widths), *(line(cells) for cells in rows)]
