"""Replaying a spin log: the real `Tesselon_Strategy`, session after session, on the stand-in host's
table replaying the log's numbers.

The log's first `wait` spins fill the table's history strip and the first session's first betting
window comes after them.  Each session starts at the betting window after the last spin of the one
before, with the log's earlier spins on the strip (so a session's first wait looks back at them),
and plays as the live loop plays: every window is bet on, the waits included (the chip on black
that the wait places is taken back before the spin).  A session still running when the log ends is
reported as unfinished.  Sessions run on the table's accelerated clock, so a long log replays in
moments.  Nothing here needs SciPy.
"""

import contextlib
import json
import math
import os
import sys
import tempfile
from dataclasses import asdict, dataclass

import Tesselon_odds

from tesselon_odds_report import totals
from tesselon_odds_report.arguments import SOLVER_POINTER
from tesselon_odds_report.formats import OUTCOMES

CASINO, TABLE, CURRENCY, VERSION = "Replay", "replayed log", "EUR", "1.0"
TO_ADDR = "player@example.com"
# The replaying table's own funds: enough that it never refuses a bet the session's account allows.
TABLE_FUNDS = 10 ** 9
_BUNDLED_HOST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hostsim")


class ReplayError(RuntimeError):
    """The replay cannot be made as asked."""


@dataclass
class Session:
    first_spin: int      # index in the log of the session's first spin
    table_spins: int     # spins the table played during the session, waits included
    bets: int            # of them, the spins the session had a bet on
    outcome: str | None  # the outcome word, None while unfinished
    final_balance: float
    largest_stake: float
    finished: bool


@dataclass
class Replay:
    sessions: list
    summary: dict
    first_spin: int      # index in the log of the first spin played
    stakes: list         # each spin played: the amount on the table (cents)
    changes: list        # each spin played: what the spin changed in the account (cents)
    max_corner: float    # the table's corner limit, as the strategy reads it


def stand_in_host():
    """(Tesselon, the stand-in host's Wheelmate): the host found on the path, else the copy that
    comes with this package; never another host's module, whose table would be played for real."""
    try:
        import Wheelmate
    except ImportError:
        if not os.path.isdir(_BUNDLED_HOST):
            raise ReplayError("the replay needs the stand-in host (hostsim/) on the module path") from None
        sys.path.insert(0, _BUNDLED_HOST)
        import Wheelmate
    if not hasattr(Wheelmate, "replay_log"):
        raise ReplayError(f"the module Wheelmate found ({getattr(Wheelmate, '__file__', '?')}) is not the "
                          "stand-in host; the replay plays only on the stand-in's table")
    import Tesselon
    return Tesselon, Wheelmate


@contextlib.contextmanager
def _playing_on(Tesselon, host, folder):
    """The strategy on the stand-in's table and clock, with a settings folder of its own; all put
    back afterwards, and the table left freshly set up."""
    saved = {name: getattr(Tesselon, name) for name in ("Wheelmate", "time")}
    appdata = os.environ.get("APPDATA")
    try:
        Tesselon.Wheelmate, Tesselon.time = host, host.clock
        os.environ["APPDATA"] = folder
        yield
    finally:
        for name, value in saved.items():
            setattr(Tesselon, name, value)
        if appdata is None:
            os.environ.pop("APPDATA", None)
        else:
            os.environ["APPDATA"] = appdata
        host.configure()


def _scratch_folder():
    """Where the replay's host keeps its files: memory where the system offers a folder of it.

    Each session empties the settings file it has just read, and on a disk file system (ext4 at
    least) emptying a freshly written file first forces its content to disk: about a millisecond a
    session, most of a replay's time when sessions are short.
    """
    memory = "/dev/shm"
    return memory if os.path.isdir(memory) and os.access(memory, os.W_OK | os.X_OK) else None


def _settings_file(folder):
    path = os.path.join(folder, "Parlaywise_Roulette", "form_data.txt")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    return path


def replay(numbers, chip, bankroll, goal, stop_loss, wait, corner_limit):
    """Play the log's `numbers` (oldest first) session after session; a Replay."""
    if wait < 0:
        raise ReplayError("argument --wait: must be 0 or more")
    if len(numbers) <= wait:
        raise ReplayError(f"argument --wait: the log holds {len(numbers)} spins, none left to bet on after the "
                          f"first {wait}")
    Tesselon, host = stand_in_host()
    stakes, changes = [], []
    last = [round(TABLE_FUNDS * 100)]

    def on_spin(index, number, staked, balance):
        cents = round(balance * 100)
        stakes.append(round(staked * 100))
        changes.append(cents - last[0])
        last[0] = cents

    sessions = []
    with tempfile.TemporaryDirectory(dir=_scratch_folder()) as folder, _playing_on(Tesselon, host, folder):
        # The table offers the chip played: a level-1 bet is one chip per corner, as it is on a
        # table whose chips include the base unit.
        host.configure(chips=[chip], corner_limit=corner_limit, balance=TABLE_FUNDS, data_dir=folder,
                       on_spin=on_spin)
        host.replay_log(numbers[wait:], numbers[:wait])
        max_corner = host.max_bets(CASINO, TABLE)[3]
        settings = _settings_file(folder)
        while True:
            start = len(stakes)
            if wait == 0:
                # A wait of 0 is read from the host's settings file, which the session empties.
                with open(settings, "w") as file:
                    json.dump({"wait": 0}, file)
            try:
                Tesselon.Tesselon_Strategy(CASINO, TABLE, CURRENCY, chip, bankroll, goal, stop_loss, wait, TO_ADDR,
                                           VERSION, False)
            except host.LogEnded:
                if len(stakes) > start:
                    sessions.append(_session(wait, start, stakes, changes, round(bankroll, 2)))
                break
            sessions.append(_session(wait, start, stakes, changes))
            if len(stakes) == start:
                break  # a session that plays no spin: every later one would do the same
        stored = os.path.join(folder, "sessions.jsonl")  # written by the first session that finishes
        records = []
        if os.path.exists(stored):
            with open(stored, encoding="utf-8") as file:
                records = [json.loads(line) for line in file]
    for session, record in zip((s for s in sessions if s.finished), records, strict=True):
        session.final_balance, session.outcome = record[6], record[7]
    return Replay(sessions, summary(sessions, chip, bankroll, goal, stop_loss, max_corner), wait, stakes, changes,
                  max_corner)


def _session(wait, start, stakes, changes, unfinished_from=None):
    """The session whose spins are those from `start` on; unfinished, it started from the bankroll
    `unfinished_from` and its balance is the table's count of what its resolved spins changed (a
    finished session's outcome and balance come from its record)."""
    played = stakes[start:]
    unfinished = unfinished_from is not None
    return Session(first_spin=wait + start, table_spins=len(played), bets=sum(1 for s in played if s),
                   outcome=None,
                   final_balance=round(unfinished_from + sum(changes[start:]) / 100, 2) if unfinished else None,
                   largest_stake=max(played, default=0) / 100, finished=not unfinished)


def binomial_range(trials, chance, coverage=0.95):
    """The central range of a Binomial(trials, chance) count: at most (1 - coverage) / 2 of its
    chance lies below it, and as much above."""
    tail = (1 - coverage) / 2
    if chance <= 0 or chance >= 1:
        return (0, 0) if chance <= 0 else (trials, trials)
    chances = [math.exp(math.lgamma(trials + 1) - math.lgamma(k + 1) - math.lgamma(trials - k + 1)
                        + k * math.log(chance) + (trials - k) * math.log1p(-chance)) for k in range(trials + 1)]
    low, below = 0, 0.0
    while below + chances[low] <= tail:
        below += chances[low]
        low += 1
    high, above = trials, 0.0
    while above + chances[high] <= tail:
        above += chances[high]
        high -= 1
    return low, high


def summary(sessions, chip, bankroll, goal, stop_loss, max_corner):
    """The finished sessions against the exact chances of a live session."""
    live = Tesselon_odds.live_outcomes(chip, bankroll, goal, stop_loss, max_corner)
    finished = [s for s in sessions if s.finished]
    count = len(finished)
    start = round(bankroll, 2)
    changes = [s.final_balance - start for s in finished]
    total = round(sum(changes), 2)
    won = sum(s.outcome == "Won" for s in finished)
    low, high = binomial_range(count, live["Won"])
    mean = sum(changes) / count if count else None
    interval = None
    if count >= 2:
        spread = math.sqrt(sum((c - mean) ** 2 for c in changes) / (count - 1) / count)
        interval = [mean - 1.96 * spread, mean + 1.96 * spread]
    return {
        "sessions": len(sessions),
        "finished": count,
        "won": won,
        "won_share": won / count if count else None,
        "exact_won": live["Won"],
        "won_interval": [low / count, high / count] if count else None,
        "outcomes": {word: {"sessions": sum(s.outcome == word for s in finished), "exact": live[word]}
                     for word in OUTCOMES},
        "mean_change": mean,
        "mean_change_interval": interval,
        "expected_change": -live["expected_loss"] + 0.0,
        "total_change": total,
        **_total_place(count, total, chip, bankroll, goal, stop_loss, max_corner),
        "corner_limit": max_corner,
    }


def _total_place(count, total, chip, bankroll, goal, stop_loss, max_corner):
    """Where the finished sessions' total change lies in its exact distribution: `total_percentile`,
    P(total <= the log's), and `total_mid_percentile`, which counts the log's own total half (the
    total lives on a lattice of cents, where one total can carry much of the chance); both None with
    no finished session, or with `total_percentile_note` saying why the distribution is not worked out.

    The sessions are independent, each ending as live_profile's final balance says (the wait
    changes when a session bets, not how it ends, so it is solved without one)."""
    if not count:
        return {"total_percentile": None, "total_mid_percentile": None}
    try:
        final = Tesselon_odds.live_profile(chip, bankroll, goal, stop_loss, max_corner, 0)["final_balance"]
    except ValueError as error:
        note = str(error).replace("; " + SOLVER_POINTER, "")
        return {"total_percentile": None, "total_mid_percentile": None, "total_percentile_note": note}
    start = round(bankroll * 100)
    results = [(round(balance * 100) - start, chance) for balance, chance in final]
    below, mid = totals.total_percentile(results, count, round(total * 100))
    return {"total_percentile": below, "total_mid_percentile": mid}


def as_data(result):
    """{"sessions": [...], "summary": {...}}, as --json prints it."""
    return {"sessions": [asdict(session) for session in result.sessions], "summary": result.summary}
