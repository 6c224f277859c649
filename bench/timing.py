"""The benchmarks' clock: the best of a few runs of a call, in seconds."""

import time


def best_time(call, repeat):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best
