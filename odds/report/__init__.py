"""tesselon-odds: what a Tesselon session really offers, chip by chip and over a table's recorded
spins. Each subcommand has its module (chips, log_commands); command holds the parser over them."""

from tesselon_odds_report.command import main

__all__ = ["main"]
