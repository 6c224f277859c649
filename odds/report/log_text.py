"""The audit and the replay as a person reads them, and as CSV rows."""

from tesselon_odds_report import audit as audit_
from tesselon_odds_report.formats import OUTCOMES, fixed, p_text, percent, signed, table
from tesselon_odds_report.spin_log import WHEEL

_NAMES = {"chi_square": "fit of the numbers", "bet_set": "bet set", "miss_runs": "miss runs",
          "serial": "lag-1", "repeats": "repeats"}


def _row(label, detail, p_value):
    return f"  {label:<24}{detail:<64} p = {p_text(p_value)}"


def _runs_table(rows):
    cells = [["length"] + [str(r["length"]) for r in rows], ["runs"] + [f"{r['runs']:,}" for r in rows],
             ["expected"] + [fixed(r["expected"], 1) for r in rows]]
    widths = [max(len(line[i]) for line in cells) for i in range(len(cells[0]))]
    return ["    " + "  ".join(cell.rjust(w) for cell, w in zip(line, widths)) for line in cells]


def audit_entry_text(entry, title):
    n = entry["spins"]
    chi, bet, miss, serial = entry["chi_square"], entry["bet_set"], entry["miss_runs"], entry["serial"]
    lines = [f"{title}: {n:,} spin{'' if n == 1 else 's'}"]
    lines.append(_row("fit of the 37 numbers", f"chi-square {fixed(chi['statistic'])} on {chi['df']} degrees of "
                      "freedom", chi["p_value"]))
    furthest = ", ".join(f"{f['number']} at {percent(f['share'], 3)} ({signed(f['z'], 1)} sd)"
                         for f in chi["furthest"])
    lines.append(f"    furthest from 1/37 ({percent(1 / WHEEL, 3)}): {furthest}")
    lines.append(_row("bet set (24 numbers)", f"{bet['hits']:,} hits, {percent(bet['share'])} against "
                      f"{percent(bet['expected_share'])}", bet["p_value"]))
    longest = miss["longest"]
    lines.append(_row("miss runs", f"longest {longest}; a fair log this long has one at least that long with "
                      f"chance {p_text(miss['p_value'])}" if longest else "no miss at all", miss["p_value"]))
    if miss["counts"]:
        lines += _runs_table(miss["counts"])
    pairs = serial["pairs"]
    after_hit = pairs["hit_hit"] + pairs["hit_miss"]
    after_miss = pairs["miss_hit"] + pairs["miss_miss"]
    detail = (f"hit after a hit {percent(pairs['hit_hit'] / after_hit, 2)}, after a miss "
              f"{percent(pairs['miss_hit'] / after_miss, 2)}" if after_hit and after_miss else
              "not enough hits and misses to compare")
    lines.append(_row("lag-1 hit and miss", detail, serial["p_value"]))
    repeat = entry["longest_repeat"]
    detail = (f"longest: {repeat['length']} x {repeat['number']} from index {repeat['index']:,} (line "
              f"{repeat['line']:,}{_in_file(repeat)})" if "number" in repeat else "no number read twice in a row")
    lines.append(_row("repeated readings", detail, repeat["p_value"]))
    rare = entry["rare_repeat_length"]
    if entry["repeats"]:
        lines.append(f"    runs of {rare} or more of one number (chance below 1e-4 anywhere in a fair log this long):")
        lines += [f"      {r['length']} x {r['number']} from index {r['index']:,} (line {r['line']:,}{_in_file(r)}), "
                  f"chance {p_text(r['chance'])}" for r in entry["repeats"]]
    else:
        lines.append(f"    no run of {rare} or more of one number (chance below 1e-4 anywhere in a fair log this long)")
    corrected = ", ".join(f"{_NAMES[name]} {p_text(entry['holm'][name])}" for name in audit_.TESTS)
    lines.append(f"  Holm-corrected p-values: {corrected}")
    if entry["verdict"] == "fair":
        lines.append(f"  verdict: fair (no test rejects a fair wheel at {percent(audit_.ALPHA, 0)} after Holm's "
                     f"correction for {entry['tests']} tests)")
    else:
        failing = ", ".join(f"{_NAMES[name]} (corrected p = {p_text(entry['holm'][name])})"
                            for name in entry["suspect"])
        lines.append(f"  verdict: suspect (a fair wheel rejected at {percent(audit_.ALPHA, 0)} after Holm's correction "
                     f"for {entry['tests']} tests by: {failing})")
    power = entry["power"]
    lines.append(f"  power: with {n:,} spin{'' if n == 1 else 's'}, one number at 1/35 instead of 1/37 would be "
                 "detected with 80% power: "
                 f"{_power_text(power['number_at_1_35'])}; a bet-set rate of 25/37: "
                 f"{_power_text(power['bet_set_at_25_37'])}")
    return lines


def _in_file(run):
    return f" of {run['file']}" if "file" in run else ""


def _power_text(answer):
    text = f"{'yes' if answer['detected'] else 'no'} (power {percent(answer['power'], 1)}"
    if not answer["detected"]:
        text += f"; about {answer['spins_needed']:,} spins needed"
    return text + ")"


def audit_text(result):
    lines = []
    for entry in result["logs"]:
        lines += audit_entry_text(entry, entry["file"]) + [""]
    if len(result["logs"]) > 1:
        lines += audit_entry_text(result["all"], f"all {len(result['logs'])} logs together") + [""]
    return "\n".join(lines[:-1])


AUDIT_COLUMNS = ["scope", "file", "spins", "chi_square", "chi_square_p", "bet_set_hits", "bet_set_p",
                 "longest_miss_run", "miss_runs_p", "serial_p", "longest_repeat", "repeats_p", "rare_repeats",
                 "verdict"]


def audit_rows(result):
    """One row per log, and one for all of them together."""
    def row(scope, entry):
        return [scope, entry.get("file", ""), entry["spins"], entry["chi_square"]["statistic"],
                entry["chi_square"]["p_value"], entry["bet_set"]["hits"], entry["bet_set"]["p_value"],
                entry["miss_runs"]["longest"], entry["miss_runs"]["p_value"],
                "" if entry["serial"]["p_value"] is None else entry["serial"]["p_value"],
                entry["longest_repeat"]["length"], entry["longest_repeat"]["p_value"], len(entry["repeats"]),
                entry["verdict"]]
    return [row("log", entry) for entry in result["logs"]] + [row("all", result["all"])]


SESSION_COLUMNS = ["session", "first_spin", "table_spins", "bets", "outcome", "final_balance", "largest_stake",
                   "finished"]


def session_rows(result):
    return [[i, s.first_spin, s.table_spins, s.bets, s.outcome or "", s.final_balance, s.largest_stake,
             "yes" if s.finished else "no"] for i, s in enumerate(result.sessions, 1)]


def replay_text(result):
    header = ["session", "first spin", "table spins", "bets", "outcome", "final balance", "largest stake"]
    rows = [[str(i), f"{s.first_spin:,}", f"{s.table_spins:,}", f"{s.bets:,}", s.outcome or "unfinished",
             fixed(s.final_balance), fixed(s.largest_stake)] for i, s in enumerate(result.sessions, 1)]
    lines = table(header, rows, left=(4,))
    summary = result.summary
    unfinished = summary["sessions"] - summary["finished"]
    lines.append("")
    lines.append(f"{summary['finished']:,} sessions finished" +
                 (f", {unfinished} unfinished at the log's end" if unfinished else "") +
                 f"; corner limit {fixed(summary['corner_limit'])}")
    if summary["finished"]:
        low, high = summary["won_interval"]
        inside = "inside" if low <= summary["won_share"] <= high else "outside"
        lines.append(f"Won: {summary['won']:,} of {summary['finished']:,} = {percent(summary['won_share'], 2)}; the "
                     f"exact live chance is {percent(summary['exact_won'], 2)}, and {summary['finished']:,} "
                     f"sessions' share lands within {percent(low, 2)} to {percent(high, 2)} 95% of the time: "
                     f"{inside}")
        words = ", ".join(f"{word} {summary['outcomes'][word]['sessions']:,} (exact "
                          f"{percent(summary['outcomes'][word]['exact'], 2)})" for word in OUTCOMES)
        lines.append(f"outcomes: {words}")
        interval = summary["mean_change_interval"]
        spread = (f" (95% interval from the sessions' spread {fixed(interval[0])} to {fixed(interval[1])})"
                  if interval else "")
        lines.append(f"mean change of balance: {fixed(summary['mean_change'])} per session{spread}; exact "
                     f"expectation {fixed(summary['expected_change'])}")
        total = f"total change over the log: {fixed(summary['total_change'])}"
        if summary["total_percentile"] is not None:
            total += (f"; {summary['finished']:,} sessions of a fair wheel total at most this "
                      f"{percent(summary['total_percentile'], 2)} of the time (mid-percentile, counting this total "
                      f"half: {percent(summary['total_mid_percentile'], 2)})")
        elif "total_percentile_note" in summary:
            total += f"; where it lies among fair totals is not worked out: {summary['total_percentile_note']}"
        lines.append(total)
    else:
        lines.append("no session finished within the log")
    return "\n".join(lines)
