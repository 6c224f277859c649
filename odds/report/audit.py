"""The audit of spin logs: does a table's record behave like a fair single-zero wheel?

Five questions, each a test against a fair wheel:

- `chi_square`: the fit of the 37 numbers (Pearson's chi-square, 36 degrees of freedom);
- `bet_set`: the hit rate on the strategy's 24 numbers against 24/37 (exact binomial test);
- `miss_runs`: the longest run of spins outside the bet set, against its exact distribution (the
  chance of a run at least that long in a fair log of that length), since the wait and the
  corner limit depend on these runs;
- `serial`: lag-1 dependence of hit and miss (chi-square test of the 2x2 table of consecutive pairs);
- `repeats`: the longest run of one number read again and again, against its exact distribution.

The p-values are corrected for testing five things at once (Holm), and the verdict is "suspect" when
a corrected p-value is below 1%.  The tests come from SciPy; the run distributions are ours (runs.py).
"""

import math
from dataclasses import dataclass, field

from tesselon_odds_report import runs
from tesselon_odds_report.spin_log import WHEEL

ALPHA = 0.01            # the verdict's family-wise level
RARE_REPEAT = 1e-4      # a repeated reading this unlikely anywhere in the log is listed
POWER = 0.8
CORNERS = (2, 7, 14, 20, 26, 31)
BET_SET = tuple(sorted(c + d for c in CORNERS for d in (0, 1, 3, 4)))
HIT = len(BET_SET) / WHEEL
MISS = 1 - HIT
REPEAT = 1 / WHEEL
TESTS = ("chi_square", "bet_set", "miss_runs", "serial", "repeats")
# What the power line asks about: one number at 1/35 instead of 1/37, a bet-set rate of 25/37.
BIASED_NUMBER = 1 / 35
BIASED_HIT = 25 / WHEEL


class MissingSciPy(RuntimeError):
    """The audit needs SciPy, an optional part of the package."""


def scipy_stats():
    try:
        from scipy import stats
    except ImportError:
        raise MissingSciPy('the audit needs SciPy: pip install "tesselon[report]" (or pip install scipy)') from None
    return stats


@dataclass
class Figures:
    """What the tests read of one log, or of several together; counts add up across logs."""
    spins: int = 0
    counts: list = field(default_factory=lambda: [0] * WHEEL)
    hits: int = 0
    miss_run_counts: dict = field(default_factory=dict)  # length -> number of runs
    transitions: list = field(default_factory=lambda: [[0, 0], [0, 0]])  # [previous hit][this hit]
    lengths: list = field(default_factory=list)  # the spins of each log, for the run chances
    repeats: list = field(default_factory=list)  # every run of one number at least 2 long


def figures_of(log):
    """The figures of one log, computed over whole arrays."""
    import numpy as np

    spins = np.frombuffer(log.numbers, dtype=np.uint8)
    in_set = np.zeros(WHEEL, dtype=bool)
    in_set[list(BET_SET)] = True
    hit = in_set[spins]
    counts = np.bincount(spins, minlength=WHEEL)
    lengths = _run_lengths(~hit)[1]
    runs_by_length = np.bincount(lengths) if lengths.size else np.zeros(1, dtype=np.int64)
    pairs = np.bincount(hit[:-1].astype(np.int64) * 2 + hit[1:], minlength=4)
    starts, lengths = _run_lengths(spins[1:] == spins[:-1])
    lines = np.frombuffer(log.lines, dtype=np.int64)
    repeats = [{"number": int(spins[s]), "length": int(n) + 1, "index": int(s), "line": int(lines[s]),
                "file": log.path} for s, n in zip(starts.tolist(), lengths.tolist())]
    return Figures(
        spins=len(spins), counts=counts.tolist(), hits=int(hit.sum()),
        miss_run_counts={k: int(c) for k, c in enumerate(runs_by_length.tolist()) if k and c},
        transitions=pairs.reshape(2, 2).tolist(), lengths=[len(spins)], repeats=repeats)


def _run_lengths(flags):
    """Start and length of every run of true values."""
    import numpy as np

    edges = np.diff(np.concatenate(([0], flags.view(np.int8), [0])))
    starts = np.flatnonzero(edges == 1)
    return starts, np.flatnonzero(edges == -1) - starts


def combined(parts):
    """The figures of several logs together: counts added, runs kept within their own log."""
    total = Figures()
    for part in parts:
        total.spins += part.spins
        total.counts = [a + b for a, b in zip(total.counts, part.counts)]
        total.hits += part.hits
        for length, count in part.miss_run_counts.items():
            total.miss_run_counts[length] = total.miss_run_counts.get(length, 0) + count
        total.transitions = [[a + b for a, b in zip(ra, rb)] for ra, rb in zip(total.transitions, part.transitions)]
        total.lengths += part.lengths
        total.repeats += part.repeats
    return total


def run_tail(lengths, r, length):
    """The chance that one of the logs of these `lengths` (in trials) holds a run of at least `length`."""
    log_head = 0.0
    for trials in lengths:
        head, tail = runs.longest_run_chances(trials, r, length)
        if head == 0:
            return 1.0
        log_head += math.log(head) if head < 0.5 else math.log1p(-tail)
    return -math.expm1(log_head)


def holm(p_values):
    """Holm's step-down correction of a dict of p-values (None where a test could not be made)."""
    made = sorted((p, name) for name, p in p_values.items() if p is not None)
    adjusted, running = {name: None for name in p_values}, 0.0
    for rank, (p, name) in enumerate(made):
        running = max(running, min(1.0, (len(made) - rank) * p))
        adjusted[name] = running
    return adjusted


def _rejected(stats, n, level):
    """(largest count below the mean, smallest above it) that the two-sided exact binomial test of
    24/37 rejects at `level`, None where none is.

    The test's p-value of k is the chance of every count no likelier than k (with SciPy's tolerance
    for ties), so one sort of the probabilities gives it for all k at once.  Counts further than 12
    standard deviations from the mean carry less than 1e-30 and are left out.
    """
    import numpy as np

    spread = math.sqrt(n * HIT * MISS)
    low, high = max(0, math.floor(n * HIT - 12 * spread) - 1), min(n, math.ceil(n * HIT + 12 * spread) + 1)
    counts = np.arange(low, high + 1)
    chances = stats.binom.pmf(counts, n, HIT)
    order = np.argsort(chances, kind="stable")
    ranked = chances[order]
    p_values = np.cumsum(ranked)[np.searchsorted(ranked, chances * (1 + 1e-7), side="right") - 1]
    rejected = counts[p_values <= level]
    below, above = rejected[rejected < n * HIT], rejected[rejected > n * HIT]
    return (int(below.max()) if below.size else None), (int(above.min()) if above.size else None)


def _binomial_power(stats, n, level, alternative):
    """The chance that the two-sided exact binomial test at `level` rejects 24/37 when the rate is
    `alternative`."""
    below, above = _rejected(stats, n, level)
    power = 0.0
    if above is not None:
        power += stats.binom.sf(above - 1, n, alternative)
    if below is not None:
        power += stats.binom.cdf(below, n, alternative)
    return float(power)


def _chi_square_power(stats, n, level):
    others = (1 - BIASED_NUMBER) / (WHEEL - 1)
    shift = WHEEL * ((BIASED_NUMBER - 1 / WHEEL) ** 2 + (WHEEL - 1) * (others - 1 / WHEEL) ** 2)
    return float(stats.ncx2.sf(stats.chi2.isf(level, WHEEL - 1), WHEEL - 1, n * shift)), shift


def _spins_needed(power_at):
    """About the fewest spins whose power reaches POWER (within 0.1%), by doubling then bisection."""
    high = 64
    while power_at(high) < POWER:
        high *= 2
    low = high // 2
    while high - low > max(1, high // 1000):
        middle = (low + high) // 2
        low, high = (low, middle) if power_at(middle) >= POWER else (middle, high)
    return high


def power(stats, n, tests):
    """How well `n` spins would detect the two biases of the power line, at the level Holm's first
    step uses (the verdict rejects at least as often)."""
    level = ALPHA / tests
    number_power, _ = _chi_square_power(stats, n, level)
    hit_power = _binomial_power(stats, n, level, BIASED_HIT)
    return {
        "level": level,
        "number_at_1_35": {"power": number_power, "detected": number_power >= POWER,
                           "spins_needed": _spins_needed(lambda m: _chi_square_power(stats, m, level)[0])},
        "bet_set_at_25_37": {"power": hit_power, "detected": hit_power >= POWER,
                             "spins_needed": _spins_needed(lambda m: _binomial_power(stats, m, level, BIASED_HIT))},
    }


def _count_range(stats, n):
    """The range a fair wheel keeps all 37 counts in at least 95% of the time (each count at the
    Bonferroni level 5%/37)."""
    tail = 0.025 / WHEEL
    return [int(stats.binom.ppf(tail, n, 1 / WHEEL)), int(stats.binom.isf(tail, n, 1 / WHEEL))]


def _run_count_range(stats, lengths, k):
    """About where a fair log keeps its number of miss runs of length k, 95% of the time: a binomial
    with the count's exact mean and variance (the count is a sum of weakly dependent rare events)."""
    mean = variance = 0.0
    for n in lengths:
        m, v = runs.run_count_moments(n, MISS, k)
        mean, variance = mean + m, variance + v
    if mean <= 0:
        return [0, 0]
    share = 1 - variance / mean
    if share < 1e-9:
        return [int(stats.poisson.ppf(0.025, mean)), int(stats.poisson.isf(0.025, mean))]
    trials = max(1, round(mean / share))
    return [int(stats.binom.ppf(0.025, trials, mean / trials)), int(stats.binom.isf(0.025, trials, mean / trials))]


def audit(figures, stats, with_files=False):
    """The audit of one log's figures (or several logs' together), as plain data; with_files names the
    log of each repeated reading."""
    n = figures.spins
    chi = stats.chisquare(figures.counts)
    expected = n / WHEEL
    furthest = sorted(range(WHEEL), key=lambda k: (-abs(figures.counts[k] - expected), k))[:3]
    spread = math.sqrt(expected * (1 - 1 / WHEEL))
    bet = stats.binomtest(figures.hits, n, HIT)

    longest_miss = max(figures.miss_run_counts, default=0)
    miss_p = run_tail(figures.lengths, MISS, longest_miss) if longest_miss else 1.0
    shown = longest_miss
    while _expected_runs(figures.lengths, shown + 1) >= 0.5:
        shown += 1

    table = figures.transitions
    serial_p = serial_statistic = None
    if all(sum(row) for row in table) and all(table[0][j] + table[1][j] for j in (0, 1)):
        test = stats.chi2_contingency(table, correction=False)
        serial_statistic, serial_p = float(test.statistic), float(test.pvalue)

    trials = [max(length - 1, 0) for length in figures.lengths]  # the pairs of consecutive spins
    longest = max(figures.repeats, key=lambda run: run["length"], default=None)
    repeat_p = run_tail(trials, REPEAT, longest["length"] - 1) if longest else 1.0
    rare = _rare_repeat_length(trials)
    keys = ("number", "length", "index", "line") + (("file",) if with_files else ())
    listed = [dict({key: run[key] for key in keys}, chance=run_tail(trials, REPEAT, run["length"] - 1))
              for run in figures.repeats if run["length"] >= rare]

    p_values = {"chi_square": float(chi.pvalue), "bet_set": float(bet.pvalue), "miss_runs": miss_p,
                "serial": serial_p, "repeats": repeat_p}
    adjusted = holm(p_values)
    made = sum(p is not None for p in p_values.values())
    suspect = [name for name in TESTS if adjusted[name] is not None and adjusted[name] < ALPHA]
    return {
        "spins": n,
        "chi_square": {"statistic": float(chi.statistic), "df": WHEEL - 1, "p_value": p_values["chi_square"],
                       "furthest": [{"number": k, "count": figures.counts[k], "share": figures.counts[k] / n,
                                     "z": (figures.counts[k] - expected) / spread} for k in furthest],
                       "counts": list(figures.counts), "fair_range": _count_range(stats, n)},
        "bet_set": {"hits": figures.hits, "share": figures.hits / n, "expected_share": HIT,
                    "p_value": p_values["bet_set"]},
        "miss_runs": {"longest": longest_miss, "p_value": miss_p,
                      "counts": [{"length": k, "runs": figures.miss_run_counts.get(k, 0),
                                  "expected": _expected_runs(figures.lengths, k),
                                  "fair_range": _run_count_range(stats, figures.lengths, k)}
                                 for k in range(1, shown + 1)]},
        "serial": {"statistic": serial_statistic, "p_value": serial_p,
                   "pairs": {"hit_hit": table[1][1], "hit_miss": table[1][0], "miss_hit": table[0][1],
                             "miss_miss": table[0][0]}},
        "repeats": listed,
        "longest_repeat": {"length": longest["length"] if longest else 1, "p_value": repeat_p,
                           **({key: longest[key] for key in keys} if longest else {})},
        "rare_repeat_length": rare,
        "holm": adjusted,
        "tests": made,
        "suspect": suspect,
        "verdict": "suspect" if suspect else "fair",
        "power": power(stats, n, made),
    }


def audit_logs(logs):
    """{"logs": [...], "all": {...}}: each log's audit, and the audit of all of them together."""
    stats = scipy_stats()
    parts = [figures_of(log) for log in logs]
    entries = [{"file": log.path, **audit(part, stats)} for log, part in zip(logs, parts)]
    return {"logs": entries, "all": audit(combined(parts), stats, with_files=True)}


def _rare_repeat_length(trials):
    """The shortest run of one number whose chance anywhere in these logs is below RARE_REPEAT."""
    length = 2
    while run_tail(trials, REPEAT, length - 1) >= RARE_REPEAT:
        length += 1
    return length


def _expected_runs(lengths, k):
    return sum(runs.run_count_moments(n, MISS, k)[0] for n in lengths)
