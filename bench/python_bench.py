#!/usr/bin/python3
"""One call of vetra.statistics on 40 locations x 8760 points (36 stations,
4 reservoirs, hourly), side by side with NSE and KGE of the same series by
their textbook definitions in numpy, vectorised over the locations. Each is
timed REPEATS times in turn; the table gives the least and the median.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python_bench.py

Environment: REPEATS (21), VETRA_THREADS as for the tool."""

import os
import statistics
import time

import numpy as np
import vetra

POINTS, LOCATIONS, STATIONS = 8760, 40, 36
REPEATS = int(os.environ.get("REPEATS", "21"))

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


# The two agree where they compute the same thing (all pairs count: every
# observed flow is above 0).
table = vetra_table()
n, k = numpy_nse_kge()
assert np.allclose(table["nse"], n, rtol=1e-12) and np.allclose(table["kge"], k, rtol=1e-12)

tasks = [("numpy: NSE and KGE", numpy_nse_kge),
         ("vetra.statistics: the whole table (26 columns)", vetra_table)]
times = {name: [] for name, _ in tasks}
for _ in range(REPEATS):
    for name, task in tasks:
        start = time.perf_counter()
        task()
        times[name].append(time.perf_counter() - start)

print(f"{LOCATIONS} locations x {POINTS} points, {REPEATS} repeats, "
      f"VETRA_THREADS={os.environ.get('VETRA_THREADS', 'unset')}")
print("| what | least ms | median ms |")
print("|---|---|---|")
for name, _ in tasks:
    print(f"| {name} | {min(times[name]) * 1e3:.2f} | {statistics.median(times[name]) * 1e3:.2f} |")
