"""`tesselon-odds chips` (also the command with no subcommand named): what a Tesselon session
really offers, chip by chip."""

import re

import Tesselon_odds

from tesselon_odds_report import chip_chart, compare, conventions
from tesselon_odds_report.arguments import add_session_amounts, amount, amounts, solver_error
from tesselon_odds_report.formats import OUTCOMES, fixed, percent, table

DESCRIPTION = """\
For each chip value: the exact chance that a simulated session reaches the goal, the range a
1000-session estimate (Tesselon_Percentage) lands in 95% of the time, how often the chip search
(Tesselon_Optimal_Base_Unit) picks the chip, and the expected loss and length of a session; with a
corner limit, also the chances of a live session's outcomes.  A chip the search does not try (one
larger than the goal, the bankroll or the stop-loss) says why.  Chips of equal value (1 and 1.0)
are one chip.  `--chart` draws the chances and the expected losses as an SVG.  This is the command
that runs when the first word is a flag: `tesselon-odds --bankroll ...` is `tesselon-odds chips
--bankroll ...`."""

EXAMPLE = "tesselon-odds chips --bankroll 100 --goal 20 --stop-loss 50 --chips 0.1,0.5,1,5,25 --corner-limit 5"

# The solver's argument names, as this command's flags.
_FLAGS = {"chips": "--chips", "initial_balance": "--bankroll", "goal": "--goal", "max_loss": "--stop-loss",
          "max_corner": "--corner-limit", "max_stake": "--max-stake"}


def add_parser(subparsers, prog):
    parser = conventions.subcommand(subparsers, "chips", prog, DESCRIPTION, "the odds of each chip (the default)",
                                    EXAMPLE, run)
    add_session_amounts(parser)
    parser.add_argument("--chips", type=amounts, required=True, help="chip values, comma separated")
    parser.add_argument("--corner-limit", type=amount, help="the table's maximum stake on one corner")
    compare.add_flags(parser)
    conventions.add_output_flags(parser, "print one CSV row per chip, the table's columns",
                                 "write a chart of chances and expected losses (whole or not at all)")


def not_searched(chip, bankroll, goal, stop_loss):
    """Why the chip search does not try `chip`: its filter, tested in this order, or None."""
    for limit, words in ((goal, "larger than the goal"), (bankroll, "larger than the bankroll"),
                         (stop_loss, "larger than the stop-loss")):
        if not chip <= limit:
            return words
    return None


def report(chips, bankroll, goal, stop_loss, corner_limit=None, even_money=False, max_stake=None):
    """One row per chip, in the given order: the search's view of it, its session profile, with a
    corner limit its live outcomes and with `even_money` the even-money lines (`max_stake` the
    limit on their stake, None for none); a chip the search does not try keeps only the search's
    view, and `reason` says why it is not tried."""
    rows = Tesselon_odds.rank_base_units(chips, bankroll, goal, stop_loss)
    for position, row in enumerate(rows):
        if not row["admitted"]:
            row["reason"] = not_searched(row["base_unit"], bankroll, goal, stop_loss)
            continue
        try:
            row["profile"] = Tesselon_odds.session_profile(row["base_unit"], bankroll, goal, stop_loss)
            if corner_limit is not None:
                row["live"] = Tesselon_odds.live_outcomes(row["base_unit"], bankroll, goal, stop_loss,
                                                          corner_limit)
            if even_money:
                row["even_money"] = compare.even_money(row["base_unit"], bankroll, goal, stop_loss, max_stake)
        except ValueError as error:  # about this chip, as rank_base_units names one
            raise ValueError(re.sub(r"\bbase_unit\b", f"chips[{position}]", str(error))) from None
    return rows


def distinct(rows):
    """The rows of distinct chip values: a chip given again (1, 1 or 1 and 1.0) is listed once, as
    first given, and the search picks it when it picks any of its copies (the first of equal estimates)."""
    first = {}
    for row in rows:
        if row["base_unit"] in first:
            kept = first[row["base_unit"]]
            kept["search_pick"] = min(1.0, kept["search_pick"] + row["search_pick"])  # a sum of rounded chances
        else:
            first[row["base_unit"]] = dict(row)
    return list(first.values())


def best_row(rows):
    """The admitted chip with the highest exact chance (the first of equals), or None."""
    admitted = [row for row in rows if row["admitted"]]
    return max(admitted, key=lambda row: row["success"]) if admitted else None


def format_table(rows, corner_limit=None, max_stake=None):
    header = ["chip", "exact chance", "1000-session estimate (95%)", "search picks it",
              "expected loss", "expected spins"]
    if corner_limit is not None:
        header += [f"live {word}" for word in OUTCOMES]
    best = best_row(rows)
    lines = []
    for row in rows:
        mark = "*" if row is best else " "
        if not row["admitted"]:
            # With no chip admitted, the search's answer is no pick of a chip: the summary says so.
            pick = "" if best is None else percent(row["search_pick"])
            cells = [f"{mark}{row['base_unit']}", "not searched", row["reason"], pick, "", ""]
            if corner_limit is not None:
                cells += [""] * len(OUTCOMES)
        else:
            profile = row["profile"]
            low, high = row["estimate_range"]
            cells = [f"{mark}{row['base_unit']}", percent(row["success"]),
                     f"{fixed(low, 1)}% to {fixed(high, 1)}%", percent(row["search_pick"]),
                     fixed(profile["expected_loss"], 2, grouping=False),
                     fixed(profile["expected_spins"], 2, grouping=False)]
            if corner_limit is not None:
                cells += [percent(row["live"][word]) for word in OUTCOMES]
        lines.append(cells)
    text = table(header, lines, left=())
    if best is None:
        text.append(f"No chip passes the search's filter (at most the goal, the bankroll and the stop-loss): the "
                    f"chip search scores every chip 0% and returns the first, {rows[0]['base_unit']}.")
    else:
        text.append(f"* best chip: {best['base_unit']}, exact chance {percent(best['success'])}; the chip search "
                    f"picks it {percent(best['search_pick'])} of the time and misses it "
                    f"{percent(1 - best['search_pick'])} of the time.")
    if corner_limit is not None:
        text.append(f"Live outcomes with a corner limit of {corner_limit}, the session stopping at the goal.")
    compared = [row for row in rows if "even_money" in row]
    if compared:
        text += ["", compare.heading(max_stake)]
        # Bold play stakes the same whatever the chip; flat betting stakes 6 chips.
        lines = compare.rows((best or compared[0])["even_money"], compared[0]["base_unit"])[:1]
        for row in compared:
            flat = compare.rows(row["even_money"], row["base_unit"])[1]
            lines.append([f"{flat[0]} (chip {row['base_unit']})", *flat[1:]])
        text += table(["", "reaches the goal", "expected loss", "expected spins"], lines)
    return "\n".join(text)


_PROFILE = ("success", "error_bound", "estimate_range", "expected_loss", "expected_spins", "expected_wagered",
            "expected_final_balance")


def as_data(rows, corner_limit=None, even_money=False):
    """The rows as --json prints them: per chip `chip`, `best`, `searched`, `reason` (why it is not
    searched, else None), `search_pick`, the session's profile (None where not searched) and, with a
    corner limit, `live` ({"outcomes": {word: chance}, "expected_spins", "expected_loss"}, None where
    not searched) and, with `even_money`, `even_money` (even_money's dict, None where not searched)."""
    best = best_row(rows)
    data = []
    for row in rows:
        searched = row["admitted"]
        item = {"chip": row["base_unit"], "best": row is best, "searched": searched, "reason": row.get("reason"),
                "search_pick": row["search_pick"]}
        profile = row.get("profile", {})
        item.update((name, profile.get(name) if searched else None) for name in _PROFILE)
        if corner_limit is not None:
            live = row.get("live")
            item["live"] = None if live is None else {
                "outcomes": {word: live[word] for word in OUTCOMES},
                "expected_spins": live["expected_spins"], "expected_loss": live["expected_loss"]}
        if even_money:
            item["even_money"] = row.get("even_money")
        data.append(item)
    return data


def csv_columns(corner_limit=None, even_money=False):
    columns = ["chip", "best", "searched", "reason", "success", "estimate_low", "estimate_high", "search_pick",
               "expected_loss", "expected_spins"]
    if corner_limit is not None:
        columns += ["live_" + word.lower().replace(" ", "_") for word in OUTCOMES]
    if even_money:
        columns += compare.COLUMNS
    return columns


def csv_rows(rows, corner_limit=None, even_money=False):
    """One row per chip under `csv_columns`: the table's figures in full precision (chances as
    fractions of 1, the estimate's range in percent), empty where the table is."""
    out = []
    for item in as_data(rows, corner_limit, even_money):
        searched = item["searched"]
        low, high = item["estimate_range"] if searched else ("", "")
        cells = [item["chip"], "yes" if item["best"] else "no", "yes" if searched else "no", item["reason"] or "",
                 item["success"] if searched else "", low, high, item["search_pick"],
                 item["expected_loss"] if searched else "", item["expected_spins"] if searched else ""]
        if corner_limit is not None:
            cells += [item["live"]["outcomes"][word] if searched else "" for word in OUTCOMES]
        if even_money:
            cells += compare.cells(item["even_money"])
        out.append(cells)
    return out


def run(options, parser):
    compare.check(options, parser)
    try:
        rows = distinct(report(options.chips, options.bankroll, options.goal, options.stop_loss,
                               options.corner_limit, options.compare, options.max_stake))
    except (TypeError, ValueError) as error:
        parser.error(solver_error(error, _FLAGS))
    limit, compared = options.corner_limit, options.compare
    conventions.emit(options, as_data(rows, limit, compared), format_table(rows, limit, options.max_stake),
                     csv_columns(limit, compared), csv_rows(rows, limit, compared))
    if options.chart:
        conventions.write_chart(options.chart, chip_chart.chart_svg(rows, best_row(rows), options.bankroll,
                                                                    options.goal, options.stop_loss))
