"""`tesselon-odds map`: which goal and stop-loss to play with one chip: the live session's chance
of the goal and its expected loss over a grid of goals and stop-losses, and the reverse question,
the least expected loss for a chance of at least P %."""

import Tesselon_odds

from tesselon_odds_report import conventions, limits, map_chart
from tesselon_odds_report.arguments import amount, amounts, percentage, solver_error
from tesselon_odds_report.formats import corner_limit_words, fixed, percent, plain, table

DESCRIPTION = """\
For one chip and bankroll, over every goal and stop-loss given: the exact chance that a live
session (Tesselon_Strategy, stopping at the goal, the stop-loss or the table's corner limit, every
pass placing its bet) reaches the goal, and its expected loss.  The best cell, marked *, has the
highest chance (of equal chances, the least expected loss).  --want P answers the reverse question:
of the cells whose chance is at least P %, the one with the least expected loss, marked + (of
equal losses, the first in the table); or, when none reaches P %, the highest chance there is.
Without --corner-limit the table has no limit.  A goal or stop-loss given twice (1 and 1.0
alike) is listed once.  --chart draws both as heatmaps."""

EXAMPLE = ("tesselon-odds map --bankroll 100 --chip 1 --goals 10,20,30,50 --stop-losses 20,30,50,80 "
           "--corner-limit 5 --want 50")

FLAGS = {"base_unit": "--chip", "initial_balance": "--bankroll", "goals": "--goals", "max_losses": "--stop-losses",
         "max_corner": "--corner-limit"}

CSV_COLUMNS = ["goal", "max_loss", "success", "live_won", "expected_loss", "expected_bets", "best", "wanted"]


def add_parser(subparsers, prog):
    parser = conventions.subcommand(subparsers, "map", prog, DESCRIPTION,
                                    "the goal and stop-loss to play: chance and expected loss over a grid",
                                    EXAMPLE, run)
    parser.add_argument("--bankroll", type=amount, required=True, help="initial balance of a session")
    parser.add_argument("--chip", type=amount, required=True,
                        help="the base unit: the stake on each corner at the first level")
    parser.add_argument("--goals", type=amounts, required=True,
                        help="profit targets above the bankroll, comma separated: the rows")
    parser.add_argument("--stop-losses", type=amounts, required=True,
                        help="how far below the bankroll a session may fall, comma separated: the columns")
    parser.add_argument("--corner-limit", type=amount,
                        help="the table's maximum stake on one corner (default: no limit)")
    parser.add_argument("--want", type=percentage, metavar="P",
                        help="the least expected loss with a live chance of the goal of at least P percent")
    conventions.add_output_flags(parser, "print one CSV row per goal and stop-loss",
                                 "write the chances and expected losses as heatmaps")


def distinct(values):
    """`values` with each value once (1 and 1.0 are one), as first given."""
    return list(dict.fromkeys(values))


def cells(chip, bankroll, goals, stop_losses, corner_limit=None):
    """settings_map's cells, goals outer; with no corner limit, under one that no stake reaches."""
    if corner_limit is None:
        corner_limit = max(limits.unlimited(chip, goal, stop_loss) for goal in goals for stop_loss in stop_losses)
    return Tesselon_odds.settings_map(chip, bankroll, goals, stop_losses, corner_limit)


def best_cell(cells):
    """The cell with the highest live chance of the goal; of equals, the least expected loss, then the
    first."""
    return min(cells, key=lambda cell: (-cell["live_won"], cell["expected_loss"]), default=None)


def wanted_cell(cells, want):
    """The cell with the least expected loss of those whose live chance is at least `want` percent
    (the first of equal losses), or None."""
    reaching = [cell for cell in cells if cell["live_won"] >= want / 100]
    return min(reaching, key=lambda cell: cell["expected_loss"], default=None)


def format_text(found, options, best, wanted):
    goals, stop_losses = options.goals, options.stop_losses
    limit = corner_limit_words(options.corner_limit)
    lines = [f"Live sessions with chip {options.chip} and bankroll {options.bankroll}, {limit}: rows the goal, "
             "columns the stop-loss"]
    grid = map_chart.rows_of(found, goals, stop_losses)

    def mark(cell):  # after the figure, in a column of its own, so that the figures stay aligned
        return (("*" if cell is best else " ") + ("+" if cell is wanted else " ")).rstrip()

    for title, show in (("Chance of reaching the goal (live Won)", lambda cell: percent(cell["live_won"], 2)),
                        ("Expected loss per session", lambda cell: fixed(cell["expected_loss"]))):
        lines += ["", title]
        header = ["goal \\ stop-loss", *(plain(stop_loss) for stop_loss in stop_losses)]
        rows = [[f"+{plain(goal)}", *(show(cell) + mark(cell).ljust(2) for cell in row)]
                for goal, row in zip(goals, grid)]
        lines += table([header[0], *(f"{word}  " for word in header[1:])], rows)
    lines.append("")
    if best is not None:
        lines.append(f"* highest chance: goal +{plain(best['goal'])}, stop-loss {plain(best['max_loss'])}: "
                     f"{percent(best['live_won'], 2)}, expected loss {fixed(best['expected_loss'])}")
    if options.want is not None:
        reaching = sum(cell["live_won"] >= options.want / 100 for cell in found)
        if wanted is None:
            lines.append(f"no goal and stop-loss here reach a chance of {options.want}%"
                         + (f"; the highest is {percent(best['live_won'], 2)} (goal +{plain(best['goal'])}, "
                            f"stop-loss {plain(best['max_loss'])})" if best is not None else ""))
        else:
            lines.append(f"+ least expected loss with a chance of at least "
                         f"{options.want}%: goal +{plain(wanted['goal'])}, stop-loss "
                         f"{plain(wanted['max_loss'])}: {percent(wanted['live_won'], 2)}, expected loss "
                         f"{fixed(wanted['expected_loss'])} ({reaching} of {len(found)} settings reach the chance)")
    return "\n".join(lines)


def as_data(found, best, wanted, want):
    """The cells as --json prints them: settings_map's, each with `best` and, with --want, `wanted`."""
    data = []
    for cell in found:
        item = dict(cell, best=cell is best)
        if want is not None:
            item["wanted"] = cell is wanted
        data.append(item)
    return data


def csv_rows(found, best, wanted):
    return [[cell["goal"], cell["max_loss"], cell["success"], cell["live_won"], cell["expected_loss"],
             cell["expected_bets"], "yes" if cell is best else "no", "yes" if cell is wanted else "no"]
            for cell in found]


def run(options, parser):
    options.goals, options.stop_losses = distinct(options.goals), distinct(options.stop_losses)
    try:
        found = cells(options.chip, options.bankroll, options.goals, options.stop_losses, options.corner_limit)
    except (TypeError, ValueError) as error:
        parser.error(solver_error(error, FLAGS))
    best = best_cell(found)
    wanted = None if options.want is None else wanted_cell(found, options.want)
    conventions.emit(options, as_data(found, best, wanted, options.want), format_text(found, options, best, wanted),
                     CSV_COLUMNS, csv_rows(found, best, wanted))
    if options.chart:
        conventions.write_chart(options.chart, map_chart.chart_svg(found, options, best, wanted))
