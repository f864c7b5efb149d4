#!/usr/bin/env python3
"""Writes the example run directory examples/hourly/: ten days of hourly
flows at 5 streamflow stations (hyq.csv, with a header line) and inflows of
2 reservoirs (resin.csv), as a model run leaves them. The data are made up:
storm hydrographs that rise and recede, a simulation that is close but not
perfect, and a few missing observations (-1.0) at the gauges."""

import math
import os
import random

HOURS = 240
STATIONS = 5
RESERVOIRS = 2
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hourly")


def hydrograph(hour, base, peak, start, rise, fall):
    """Base flow plus a storm that peaks `rise` hours after `start`."""
    t = hour - start
    if t < 0:
        return base
    if t < rise:
        return base + peak * (t / rise) ** 2
    return base + peak * math.exp(-(t - rise) / fall)


def series(rng, location, hours):
    base = 2.0 + 3.5 * location
    storms = [(rng.uniform(10, 60), 30 + 70 * location, rng.uniform(4, 10), rng.uniform(12, 30)),
              (rng.uniform(110, 170), 15 + 40 * location, rng.uniform(3, 8), rng.uniform(10, 25))]
    observed, simulated = [], []
    for hour in range(hours):
        q = base + sum(hydrograph(hour, 0.0, peak, start, rise, fall) - 0.0
                       for start, peak, rise, fall in storms)
        obs = q * (1.0 + rng.gauss(0.0, 0.03))
        lag = 1.5  # the model is a little late and a little flat
        q_model = base * 1.05 + sum(hydrograph(hour - lag, 0.0, 0.92 * peak, start, rise, fall)
                                    for start, peak, rise, fall in storms)
        observed.append(obs)
        simulated.append(q_model * (1.0 + rng.gauss(0.0, 0.02)))
    return observed, simulated


def stamp(hour):
    day, hh = divmod(hour, 24)
    return "20110%d%02d%02d" % (7, 1 + day, hh)


def write(name, columns, header=None):
    with open(os.path.join(HERE, name), "w", newline="\n") as out:
        if header:
            out.write(header + "\n")
        for hour in range(HOURS):
            fields = [stamp(hour)]
            for observed, simulated in columns:
                fields.append("%.3f" % observed[hour])
                fields.append("%.3f" % simulated[hour])
            out.write(",".join(fields) + "\n")


def main():
    rng = random.Random(20111025)
    os.makedirs(HERE, exist_ok=True)
    stations = [series(rng, k, HOURS) for k in range(STATIONS)]
    # A gauge that was down for a few hours, and single lost readings.
    for hour in range(70, 76):
        stations[1][0][hour] = -1.0
    for station, hour in [(0, 17), (3, 130), (4, 201)]:
        stations[station][0][hour] = -1.0
    reservoirs = [series(rng, k + 1, HOURS) for k in range(RESERVOIRS)]
    header = "Date," + ",".join("Qobs%d,Qsim%d" % (k + 1, k + 1) for k in range(STATIONS))
    write("hyq.csv", stations, header)
    write("resin.csv", reservoirs)
    with open(os.path.join(HERE, "vetra_config.txt"), "w", newline="\n") as out:
        out.write("5\n2\n2\n1 30000\n")


if __name__ == "__main__":
    main()
