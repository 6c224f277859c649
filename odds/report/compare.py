"""`--compare` on `chips` and `session`: what the same bankroll does on an even-money bet (18 of
the 37 numbers win, paid 1 to 1), reaching the same goal before the same stop-loss floor, by bold
play and by flat betting."""

import Tesselon_odds

from tesselon_odds_report import limits
from tesselon_odds_report.arguments import amount
from tesselon_odds_report.formats import fixed, percent, plain

HELP = ("add the same goal and stop-loss on an even-money bet (18 of 37 win): bold play, which stakes what "
        "reaches the goal or all that is above the floor, and flat betting, 6 chips every spin")
MAX_STAKE_HELP = ("the table's limit on an even-money stake, for --compare (default: no limit, so that bold play "
                  "may stake all that is above the floor)")

# The ways of play, as even_money names them and as the reports name them.
WAYS = (("bold_play", "bold play"), ("flat", "flat betting"))
COLUMNS = [f"{way}_{figure}" for way, _ in WAYS for figure in ("success", "expected_loss", "expected_spins")]


def add_flags(parser):
    parser.add_argument("--compare", action="store_true", help=HELP)
    parser.add_argument("--max-stake", type=amount, help=MAX_STAKE_HELP)


def check(options, parser):
    """--max-stake goes with --compare."""
    if options.max_stake is not None and not options.compare:
        parser.error("argument --max-stake: is a limit of --compare, which is not given")


def even_money(chip, bankroll, goal, stop_loss, max_stake=None):
    """even_money's dict for these settings, the stake unlimited when `max_stake` is None."""
    if max_stake is None:
        max_stake = limits.unlimited(chip, goal, stop_loss)
    return Tesselon_odds.even_money(chip, bankroll, goal, stop_loss, max_stake)


def rows(result, chip):
    """Table rows (way, chance of the goal, expected loss, expected spins) of one even_money dict."""
    out = []
    for way, words in WAYS:
        if way == "flat":
            words = f"flat betting, {plain(6 * chip, grouping=False)} a spin"
        figures = result[way]
        out.append([words, percent(figures["success"]), fixed(figures["expected_loss"], 2, grouping=False),
                    fixed(figures["expected_spins"], 2, grouping=False)])
    return out


def cells(result):
    """The CSV cells under COLUMNS of one even_money dict (empty for None)."""
    if result is None:
        return [""] * len(COLUMNS)
    return [result[way][figure] for way, _ in WAYS for figure in ("success", "expected_loss", "expected_spins")]


def heading(max_stake):
    """Two lines saying what the even-money lines are."""
    limit = "no limit on the stake" if max_stake is None else f"stakes of at most {max_stake}"
    return (f"On an even-money bet (18 of 37 win, paid 1 to 1) with the same bankroll, goal and stop-loss, {limit}:\n"
            "Bold play stakes what reaches the goal or all that is above the floor; flat betting stakes 6 chips a "
            "spin.")
