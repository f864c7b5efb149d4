#!/usr/bin/python3
"""One call of vetra.statistics on 40 locations x 8760 points (36 stations,
4 reservoirs, hourly), side by side with NSE and KGE of the same series by
their textbook definitions in numpy (those of HydroErr's nse and kge_2009,
written here), vectorised over the locations. Three calls are timed: the
whole table, columns=["nse", "kge"] (no sorting nor resampling), and the
numpy expressions; each REPEATS times, in turn, after a call of each to warm
up. The table gives the least and the median, and the ratio of numpy's
median to each call's.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python_bench.py

Environment: REPEATS (51), VETRA_THREADS as for the tool."""

import os
import statistics
import time

import numpy as np
import vetra

POINTS, LOCATIONS, STATIONS = 8760, 40, 36
REPEATS = int(os.environ.get("REPEATS", "51"))

rng = np.random.default_rng(1)
obs = rng.lognormal(1.0, 0.8, size=(POINTS, LOCATIONS)) * 10
sim = obs * rng.normal(1.05, 0.2, size=obs.shape)


def nse(o, s):
    """Nash-Sutcliffe: 1 - sum((s - o)^2) / sum((o - mean(o))^2), per column."""
    return 1 - ((s - o) ** 2).sum(axis=0) / ((o - o.mean(axis=0)) ** 2).sum(axis=0)


def kge(o, s):
    """Kling-Gupta (2009): 1 - sqrt((r - 1)^2 + (alpha - 1)^2 + (beta - 1)^2),
    alpha = sd(s) / sd(o), beta = mean(s) / mean(o), per column."""
    mo, ms = o.mean(axis=0), s.mean(axis=0)
    do, ds = o - mo, s - ms
    r = (do * ds).sum(axis=0) / np.sqrt((do**2).sum(axis=0) * (ds**2).sum(axis=0))
    alpha = s.std(axis=0) / o.std(axis=0)
    beta = ms / mo
    return 1 - np.sqrt((r - 1) ** 2 + (alpha - 1) ** 2 + (beta - 1) ** 2)


def numpy_nse_kge():
    return nse(obs, sim), kge(obs, sim)


def vetra_table():
    return vetra.statistics(obs, sim, stations=STATIONS, interval="hourly")


def vetra_nse_kge():
    return vetra.statistics(obs, sim, stations=STATIONS, interval="hourly",
                            columns=["nse", "kge"])


# The three agree where they compute the same thing (all pairs count: every
# observed flow is above 0), and the columns asked for are those of the
# whole table, bit for bit.
table, chosen = vetra_table(), vetra_nse_kge()
n, k = numpy_nse_kge()
assert np.allclose(table["nse"], n, rtol=1e-12) and np.allclose(table["kge"], k, rtol=1e-12)
assert list(chosen) == ["nse", "kge"]
assert all(np.array_equal(chosen[c], table[c]) for c in chosen)

tasks = [("numpy: NSE and KGE", numpy_nse_kge),
         ("vetra.statistics: the whole table (26 columns)", vetra_table),
         ('vetra.statistics, columns=["nse", "kge"]', vetra_nse_kge)]
times = {name: [] for name, _ in tasks}
for _ in range(REPEATS):
    for name, task in tasks:
        start = time.perf_counter()
        task()
        times[name].append(time.perf_counter() - start)

numpy_median = statistics.median(times[tasks[0][0]])
print(f"{LOCATIONS} locations x {POINTS} points, {REPEATS} repeats, "
      f"VETRA_THREADS={os.environ.get('VETRA_THREADS', 'unset')}")
print("| what | least ms | median ms | numpy's median / its median |")
print("|---|---|---|---|")
for name, _ in tasks:
    median = statistics.median(times[name])
    print(f"| {name} | {min(times[name]) * 1e3:.2f} | {median * 1e3:.2f} | "
          f"{numpy_median / median:.2f} |")
