"""`tesselon-odds session`: one chip's live session as a player plans it: how it ends, what it
leaves, how long it keeps the player at the table and how much it puts on the table."""

import Tesselon_odds

from tesselon_odds_report import compare, conventions, limits, session_chart
from tesselon_odds_report.arguments import SOLVER_POINTER, add_session_amounts, amount, count, positive, solver_error
from tesselon_odds_report.formats import OUTCOMES, corner_limit_words, duration, fixed, percent, plain, table

DESCRIPTION = """\
The exact profile of one chip's live session (Tesselon_Strategy on a table, stopping at the goal,
the stop-loss or the table's corner limit), when every pass of the live loop places its bet and
reads its spin: the chances of its outcomes; its final balance, as a histogram; how many bets it
places and how many table spins it takes, waits included, with the counts that half, 90% and 99%
of sessions stay within, also as time at the table; and the chance that it places each stake.
--compare adds the same goal on an even-money bet.  --chart draws the final balances, the length
and the stakes as an SVG.

Without --corner-limit the table has no limit (the session never ends at "Table Limit"); without
--wait the session bets at once and after every new high, as with a wait of 0 in the host's
settings.  The wait changes how long a session takes, not how it ends."""

EXAMPLE = "tesselon-odds session --bankroll 100 --goal 20 --stop-loss 50 --chip 1 --corner-limit 5 --wait 2"

SECONDS_PER_SPIN = 40

# The solver's argument names, as this command's flags.
FLAGS = {"base_unit": "--chip", "initial_balance": "--bankroll", "goal": "--goal", "max_loss": "--stop-loss",
         "max_corner": "--corner-limit", "wait": "--wait", "max_stake": "--max-stake"}

QUANTILES = ("50", "90", "99")
HISTOGRAM_ROWS = 24  # at most this many balances are listed one by one; more are grouped
BAR = 40  # the longest bar of the histogram, in characters


def add_parser(subparsers, prog):
    parser = conventions.subcommand(subparsers, "session", prog, DESCRIPTION,
                                    "one chip's live session: outcomes, final balance, length, stakes", EXAMPLE, run)
    add_settings(parser, "--chip", "the base unit: the stake on each corner at the first level")
    parser.add_argument("--corner-limit", type=amount,
                        help="the table's maximum stake on one corner (default: no limit)")
    parser.add_argument("--wait", type=count, default=0,
                        help="misses in a row to wait for before the first bet and after each new high "
                             "(default 0: no wait)")
    parser.add_argument("--seconds-per-spin", type=positive, default=SECONDS_PER_SPIN, metavar="S",
                        help=f"how long a table spin takes, for the time at the table (default {SECONDS_PER_SPIN})")
    compare.add_flags(parser)
    conventions.add_output_flags(parser, "print the figures as CSV rows: figure, key, value",
                                 "write a chart of the final balances, the length and the stakes")


def add_settings(parser, chip_flag, chip_help):
    add_session_amounts(parser)
    parser.add_argument(chip_flag, type=amount, required=True, help=chip_help)


def corner_limit(options):
    """The corner limit the solver is given: the player's, or one no stake reaches."""
    if options.corner_limit is not None:
        return options.corner_limit
    return limits.unlimited(options.chip, options.goal, options.stop_loss)


def report(options):
    """live_profile's dict for the options, with `settings`, `time` and, with --compare, `even_money`."""
    data = Tesselon_odds.live_profile(options.chip, options.bankroll, options.goal, options.stop_loss,
                                      corner_limit(options), options.wait)
    seconds = options.seconds_per_spin
    data["settings"] = {"chip": options.chip, "bankroll": options.bankroll, "goal": options.goal,
                        "stop_loss": options.stop_loss, "corner_limit": options.corner_limit, "wait": options.wait}
    data["time"] = {"seconds_per_spin": seconds, "expected_seconds": data["expected_table_spins"] * seconds,
                    "quantiles_seconds": {q: n * seconds for q, n in data["table_spins_quantiles"].items()}}
    if options.compare:
        data["even_money"] = compare.even_money(options.chip, options.bankroll, options.goal, options.stop_loss,
                                                options.max_stake)
    return data


def _cents(value):
    return round(value * 100)


def histogram(final_balance, rows=HISTOGRAM_ROWS):
    """The final balances as (low, high, chance) rows, ascending: one row a balance when there are at
    most `rows` of them, else bins of a round width in cents (1, 2 or 5 times a power of ten), each
    from `low` to `high` inclusive, empty bins included."""
    if len(final_balance) <= rows:
        return [(balance, balance, chance) for balance, chance in final_balance]
    first, last = _cents(final_balance[0][0]), _cents(final_balance[-1][0])
    step = 1
    while last // step - first // step + 1 > rows:
        step = _next_step(step)
    start = first - first % step
    bins = [0.0] * ((last - start) // step + 1)
    for balance, chance in final_balance:
        bins[(_cents(balance) - start) // step] += chance
    return [((start + i * step) / 100, (start + (i + 1) * step - 1) / 100, chance) for i, chance in enumerate(bins)]


def _next_step(step):
    """The round width after `step` cents: 1, 2, 5, 10, 20, 50, ..."""
    digits = len(str(step)) - 1
    lead = step // 10 ** digits
    return {1: 2, 2: 5, 5: 10}[lead] * 10 ** digits


def format_text(data, options):
    settings = data["settings"]
    limit = corner_limit_words(settings["corner_limit"])
    wait = "no wait" if not settings["wait"] else f"waiting for {settings['wait']} misses in a row"
    start = round(options.bankroll, 2)
    lines = [f"Live session with chip {options.chip}: bankroll {options.bankroll}, goal +{options.goal}, stop-loss "
             f"{options.stop_loss}, {limit}, {wait}", ""]
    outcomes = data["outcomes"]
    lines += table(["outcome", "chance"], [[word, percent(outcomes[word])] for word in OUTCOMES])
    lines.append(f"expected loss per session: {fixed(data['expected_loss'])}")
    lines.append("")
    rows = histogram(data["final_balance"])
    top = max(chance for *_, chance in rows) or 1
    cells = [[fixed(low) if low == high else f"{fixed(low)} to {fixed(high)}", percent(chance),
              "#" * round(BAR * chance / top)] for low, high, chance in rows]
    lines += table(["final balance", "chance", ""], cells, left=(2,))
    lines.append(f"start {fixed(start)}, goal {fixed(start + round(options.goal, 2))}, floor "
                 f"{fixed(start - round(options.stop_loss, 2))}")
    lines.append("")
    seconds = data["time"]["seconds_per_spin"]
    unresolved = set(data.get("unresolved_quantiles", ()))

    def near(name, q):  # "~" where the quantile may be off by a spin or so
        return "~" if f"{name} {q}" in unresolved else ""

    length = [["bets", fixed(data["expected_bets"])]
              + [f"{near('bets', q)}{data['bets_quantiles'][q]:,}" for q in QUANTILES],
              ["table spins", fixed(data["expected_table_spins"])]
              + [f"{near('table_spins', q)}{data['table_spins_quantiles'][q]:,}" for q in QUANTILES],
              [f"time at {plain(seconds, grouping=False)} s a spin", duration(data["time"]["expected_seconds"])]
              + [near("table_spins", q) + duration(data["time"]["quantiles_seconds"][q]) for q in QUANTILES]]
    lines += table(["length", "mean", "50%", "90%", "99%"], length)
    lines.append("(50%: half of the sessions take at most this many; 90%, 99%: nine in ten, 99 in 100)")
    if unresolved:
        lines.append("(~: the chance at this count lies too close to its share to tell the count exactly: it may be "
                     "off by a spin or so)")
    lines.append("")
    stakes = [[plain(stake), plain(stake / 6),
               percent(chance)] for stake, chance in data["largest_stake"]]
    lines += table(["stake", "a corner", "sessions placing it or more"], stakes, left=())
    if options.compare:
        lines.append("")
        lines.append(compare.heading(options.max_stake))
        own = ["this strategy, live", percent(outcomes["Won"]), fixed(data["expected_loss"], 2, grouping=False),
               fixed(data["expected_bets"], 2, grouping=False)]
        lines += table(["", "reaches the goal", "expected loss", "expected bets"],
                       [own, *compare.rows(data["even_money"], options.chip)])
    return "\n".join(lines)


CSV_COLUMNS = ["figure", "key", "value"]


def csv_rows(data):
    """The figures as (figure, key, value) rows: outcomes, final balances, lengths, stakes and, with
    --compare, the even-money lines."""
    out = [["outcome", word, data["outcomes"][word]] for word in OUTCOMES]
    out.append(["expected_loss", "", data["expected_loss"]])
    out += [["final_balance", balance, chance] for balance, chance in data["final_balance"]]
    for name in ("bets", "table_spins"):
        out.append([name, "mean", data[f"expected_{name}"]])
        out += [[name, q, data[f"{name}_quantiles"][q]] for q in QUANTILES]
    out.append(["table_seconds", "mean", data["time"]["expected_seconds"]])
    out += [["table_seconds", q, data["time"]["quantiles_seconds"][q]] for q in QUANTILES]
    out += [["largest_stake", stake, chance] for stake, chance in data["largest_stake"]]
    if "even_money" in data:
        out += [[way, figure, data["even_money"][way][figure]] for way, _ in compare.WAYS
                for figure in ("success", "expected_loss", "expected_spins")]
    return out


# A refusal points at the function that does answer; the player is pointed at the command.
_COMMAND_POINTER = "tesselon-odds chips with --corner-limit gives its chances and averages"


def run(options, parser):
    compare.check(options, parser)
    try:
        data = report(options)
    except (TypeError, ValueError) as error:
        parser.error(solver_error(error, FLAGS).replace(SOLVER_POINTER, _COMMAND_POINTER))
    conventions.emit(options, data, format_text(data, options), CSV_COLUMNS, csv_rows(data))
    if options.chart:
        conventions.write_chart(options.chart, session_chart.chart_svg(data, options))
