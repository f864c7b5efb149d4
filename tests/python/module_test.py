#!/usr/bin/python3
"""The Python module against the tool: every case of the table is written
as a run directory (hyq.csv, resin.csv, each value with 17 significant
digits), run through the tool with --csv, and the module's result on the
same arrays must hold the same columns in the same order, every value the
same bits (any NaN equal to any NaN). Then the arguments the module must
refuse, each with its exception and message.

    module_test.py VETRA_BINARY

Exits with 77 (skipped) when the module cannot be imported."""

import csv
import math
import os
import struct
import subprocess
import sys
import tempfile

try:
    import numpy as np
    import vetra
except ImportError as error:
    print(f"the Python module vetra was not built or numpy is missing ({error}): skipped")
    sys.exit(77)

VETRA = sys.argv[1]
failures = []
compared = {"cases": 0, "values": 0}


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def bits(value):
    if math.isnan(value):
        return "nan"
    return struct.pack("<d", value).hex()


def stamp_texts(times, hourly):
    """The points' times as the leading stamps of the records: ISO 8601."""
    if times is None:
        return None
    times = np.asarray(times)
    if times.dtype.kind == "M":
        return [str(t) for t in times.astype("datetime64[m]" if hourly else "datetime64[D]")]
    return [str(t) for t in times]


def write_series(path, obs, sim, names, header, stamps):
    with open(path, "w") as out:
        if header:
            out.write("Date" + "".join(f",{n}_obs,{n}_sim" for n in names) + "\n")
        for j in range(obs.shape[0]):
            fields = [stamps[j] if stamps else str(j + 1)]
            for i in range(obs.shape[1]):
                fields.append("%.17g" % obs[j, i])
                fields.append("%.17g" % sim[j, i])
            out.write(",".join(fields) + "\n")


def run_tool(directory, obs, sim, stations, interval, missing, warmup, names, uncertainty, seed,
             period, times, block):
    """The tool's table of the same series, as {column: [fields]}, in order."""
    header = names is not None
    shown = names if header else [""] * obs.shape[1]
    stamps = stamp_texts(times, interval in ("hourly", 2))
    write_series(os.path.join(directory, "hyq.csv"), obs[:, :stations], sim[:, :stations],
                 shown[:stations], header, stamps)
    write_series(os.path.join(directory, "resin.csv"), obs[:, stations:], sim[:, stations:],
                 shown[stations:], header, stamps)
    command = [VETRA, "-C", directory, "-q", f"--stations={stations}",
               f"--reservoirs={obs.shape[1] - stations}",
               f"--interval={ {'daily': 1, 'hourly': 2}.get(interval, interval)}",
               f"--skip={1 if header else 0}", "--points=all", "--csv=table.csv",
               f"--missing={missing}", f"--warmup={warmup}"]
    if uncertainty:
        command += [f"--uncertainty={uncertainty}", f"--seed={seed}", f"--block={block}"]
    if period is not None:
        command.append(f"--period={period}")
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{command} exits with {done.returncode}: {done.stderr}")
    with open(os.path.join(directory, "table.csv"), newline="") as table:
        rows = list(csv.reader(table))
    return {name: [row[k] for row in rows[1:]] for k, name in enumerate(rows[0])}


def compare(case, tool, module):
    if list(tool) != list(module):
        fail(f"{case}: columns {list(module)}, the tool's {list(tool)}")
        return
    compared["cases"] += 1
    for name, fields in tool.items():
        values = module[name]
        compared["values"] += len(fields)
        if len(values) != len(fields):
            fail(f"{case}: {name} has {len(values)} values, the tool {len(fields)}")
            continue
        if name in ("kind", "name", "first", "last"):
            if [str(v) for v in values] != fields:
                fail(f"{case}: {name} {list(values)}, the tool's {fields}")
        elif name in ("location", "n", "points"):
            if values.dtype.kind != "i" or [int(v) for v in values] != [int(f) for f in fields]:
                fail(f"{case}: {name} {list(values)}, the tool's {fields}")
        else:
            if values.dtype != np.float64:
                fail(f"{case}: {name} is of {values.dtype}")
            for k, (value, field) in enumerate(zip(values, fields)):
                expected = float(field.replace("Inf", "inf"))
                if bits(float(value)) != bits(expected):
                    fail(f"{case}: {name} of location {k + 1} is {float(value).hex()}, "
                         f"the tool's {field} ({expected.hex()})")


def flows(rng, points, locations, scale=10.0):
    base = rng.lognormal(mean=1.0, sigma=0.8, size=(points, locations)) * scale
    sim = base * rng.normal(1.05, 0.2, size=base.shape)
    return base, sim


def halfway(rng, points, locations):
    """Doubles each exactly halfway between two adjacent singles."""
    singles = rng.lognormal(0.0, 2.0, size=(points, locations)).astype(np.float32)
    above = np.nextafter(singles, np.float32(np.inf))
    return (singles.astype(np.float64) + above.astype(np.float64)) / 2


def cases():
    rng = np.random.default_rng(20240611)
    obs, sim = flows(rng, 400, 5)
    obs[::17, 0] = 0.0          # missing by the legacy rule at a station
    obs[::23, 1] = -1.0
    yield "daily, legacy", obs, sim, dict(stations=3)
    yield "hourly, legacy (Garrick)", obs, sim, dict(stations=3, interval="hourly")
    yield "interval 2 as a number", obs, sim, dict(stations=3, interval=2)
    nan_obs, nan_sim = obs.copy(), sim.copy()
    nan_obs[5::31, :] = np.nan
    nan_sim[7::29, 2] = np.nan
    yield "missing nan", nan_obs, nan_sim, dict(stations=2, missing="nan")
    coded_obs, coded_sim = nan_obs.copy(), nan_sim.copy()
    coded_obs[3::19, :] = -9999.0
    coded_sim[11::37, 4] = -9999.0
    yield "missing -9999", coded_obs, coded_sim, dict(stations=2, missing=-9999)
    yield "missing '-9999.0' as text", coded_obs, coded_sim, dict(stations=2, missing="-9999.0")
    yield "missing NaN in capitals", nan_obs, nan_sim, dict(stations=4, missing="NaN")
    yield "legacy with NaN", nan_obs, nan_sim, dict(stations=3)
    yield "warm-up", obs, sim, dict(stations=3, warmup=50)
    yield "warm-up, missing nan", nan_obs, nan_sim, dict(stations=3, warmup=399, missing="nan")
    yield "names", obs, sim, dict(stations=3, names=["Upper Gauge", "g2", "G3", "Lake A", "L2"])
    long_obs, long_sim = flows(rng, 3 * 365 + 40, 3)
    yield "uncertainty", long_obs, long_sim, dict(stations=2, uncertainty=60, seed=7)
    yield "uncertainty, warm-up, nan", long_obs, long_sim, dict(
        stations=1, uncertainty=25, seed=123456789012, warmup=30, missing="nan")
    yield "uncertainty, hourly", *flows(rng, 2 * 8760 + 10, 2), dict(uncertainty=20)
    yield "few decimals", np.round(obs, 2), np.round(sim, 3), dict(stations=3)
    yield "whole numbers", np.round(obs), np.round(sim), dict(stations=5)
    yield "halfway between singles", halfway(rng, 300, 3), halfway(rng, 300, 3), dict(stations=2)
    edge_obs, edge_sim = flows(rng, 60, 3)
    edge_obs[0, :] = [3.4028235677973366e38, 3.4028235e38, 1e-46]
    edge_sim[1, :] = [3.402823567797337e38, 3.4028236e38, 7e-46]
    edge_sim[2, :] = [1e39, -1e39, 1.5e-45]
    yield "beyond single range", edge_obs, edge_sim, dict(stations=1)
    # Singles decide which pairs count: 2^-150, halfway between 0 and the
    # least single, is read as that single (its 17 digits lie above), so the
    # pair counts at a station; and a missing value halfway between two
    # singles marks the values written as it.
    tiny_obs, tiny_sim = flows(rng, 50, 2)
    tiny_obs[::3, :] = 2.0 ** -150
    yield "2^-150 at stations", tiny_obs, tiny_sim, dict()
    code = (np.float64(np.float32(-9999.0)) + np.float64(np.nextafter(np.float32(-9999.0),
                                                                       np.float32(0)))) / 2
    code_obs, code_sim = flows(rng, 50, 2)
    code_obs[::4, 0] = code
    code_sim[1::5, 1] = code
    yield "missing halfway between singles", code_obs, code_sim, dict(missing=float(code))
    flat_obs, flat_sim = flows(rng, 200, 4)
    flat_obs[:, 0] = 4.25       # no spread
    flat_obs[:, 1] = 0.0        # no pair at a station
    flat_sim[:, 2] = 1.0        # simulated values without spread
    yield "constant and empty locations", flat_obs, flat_sim, dict(stations=2)
    yield "no pairs, missing nan", np.full((30, 2), np.nan), np.ones((30, 2)), dict(missing="nan")
    yield "one location, 1-D", obs[:, 0], sim[:, 0], dict()
    yield "all reservoirs", obs, sim, dict(stations=0)
    yield "many locations", *flows(rng, 40, 405), dict(stations=401)
    yield "one point", obs[:1], sim[:1], dict()
    yield "strided and Fortran order", np.asfortranarray(obs[::2, ::-1]), sim[::2, ::-1], dict(
        stations=2)
    # Arrays as numpy hands them out: read in place at any strides, or
    # copied where a stride is no whole number of values (a field of a
    # record array).
    yield "column views", obs[:, 1:4], sim[:, 2:5], dict(stations=1)
    records_of = np.zeros(obs.shape, dtype=[("value", "f8"), ("flag", "i4")])
    records_of["value"] = obs
    yield "a field of a record array (stride of 12 bytes)", records_of["value"], sim, dict(
        stations=3)
    yield "big-endian float64", obs.astype(">f8"), sim, dict(stations=3)
    yield "negative strides both ways", obs[::-1, ::-1], sim[::-1, ::-1], dict(stations=2)
    # Values without numbers: infinite ones, and series of NaN alone.
    inf_obs, inf_sim = obs.copy(), sim.copy()
    inf_obs[4, 0], inf_sim[9, 1], inf_sim[2, 3] = np.inf, -np.inf, np.inf
    yield "infinite values", inf_obs, inf_sim, dict(stations=3)
    for rule in ("legacy", "nan", -9999):
        yield f"observed NaN only, {rule}", np.full(obs.shape, np.nan), sim, dict(
            stations=3, missing=rule)
        yield f"simulated NaN only, {rule}", obs, np.full(obs.shape, np.nan), dict(
            stations=3, missing=rule)
    # The points' times: the first and last columns, the window of period
    # (the warm-up counted from its start) and the resampled water years.
    days = np.datetime64("2000-08-15") + np.arange(obs.shape[0])
    late_obs = obs.copy()
    late_obs[:30, 0] = 0.0      # the first pair of station 1 is the 31st point
    late_obs[-12:, 1] = -3.0    # the last pair of station 2 is 12 points early
    yield "times, datetime64", late_obs, sim, dict(stations=3, times=days)
    yield "times, ISO text", late_obs, sim, dict(stations=3, times=[str(d) for d in days])
    yield "times in seconds", late_obs, sim, dict(stations=3,
                                                  times=days.astype("datetime64[s]"))
    yield "period", late_obs, sim, dict(stations=3, times=days, period="2000-09-01/2001-06-30")
    yield "period, warm-up, nan", nan_obs, nan_sim, dict(
        stations=2, times=days, period="2000-09-01/2001-06-30", warmup=20, missing="nan")
    yield "period, open end", late_obs, sim, dict(stations=3, times=days, period="2001-02-01/")
    yield "period, open start", late_obs, sim, dict(stations=3, times=days, period="/2000-10-05")
    yield "period beyond the times", late_obs, sim, dict(
        stations=3, times=days, period="1999-01-01/2030-12-31")
    long_days = np.datetime64("1999-03-01") + np.arange(long_obs.shape[0])
    for block in ("water-year", "water-year:4", "year"):
        yield f"uncertainty, block {block}", long_obs, long_sim, dict(
            stations=2, uncertainty=40, seed=3, times=long_days, block=block)
    yield "uncertainty, period, warm-up", long_obs, long_sim, dict(
        stations=2, uncertainty=30, times=long_days, period="1999-06-01/2001-12-31", warmup=15)
    hours_obs, hours_sim = flows(rng, 2 * 8760 + 300, 2)
    hours = np.datetime64("2010-02-01T05:00") + np.arange(hours_obs.shape[0]).astype(
        "timedelta64[h]")
    yield "hourly, times, period of hours", hours_obs, hours_sim, dict(
        interval="hourly", times=hours, period="2010-03-01T06:00/2011-11-30")
    yield "hourly, uncertainty, water-year:7", hours_obs, hours_sim, dict(
        interval="hourly", uncertainty=15, times=hours, block="water-year:7")


def arguments(kw):
    full = dict(stations=None, interval="daily", missing="legacy", warmup=0, names=None,
                uncertainty=0, seed=1, period=None, times=None, block="water-year")
    full.update(kw)
    return full


for case, obs, sim, kw in cases():
    args = arguments(kw)
    obs2 = obs.reshape(obs.shape[0], -1) if obs.ndim == 1 else obs
    sim2 = sim.reshape(sim.shape[0], -1) if sim.ndim == 1 else sim
    stations = obs2.shape[1] if args["stations"] is None else args["stations"]
    with tempfile.TemporaryDirectory() as directory:
        try:
            tool = run_tool(directory, np.ascontiguousarray(obs2), np.ascontiguousarray(sim2),
                            stations, args["interval"], args["missing"], args["warmup"],
                            args["names"], args["uncertainty"], args["seed"], args["period"],
                            args["times"], args["block"])
        except RuntimeError as error:
            fail(f"{case}: {error}")
            continue
        # The same directory read by read_run: its arrays give the same table.
        run = vetra.read_run(directory, stations=stations, reservoirs=obs2.shape[1] - stations,
                             interval=args["interval"], skip=1 if args["names"] else 0,
                             points="all", missing=args["missing"])
    compare(case, tool, vetra.statistics(obs, sim, **kw))
    # Some of the columns, in any order: the same values as in the whole
    # table, each computed only as far as they need.
    # (["kge_inv", "garrick"]: without the logs' sums, not without whether
    # they are defined.)
    subsets = [["kge", "nse"], ["fhv", "location", "first", "last"], list(tool)[::-1],
               ["kge_inv", "garrick", "log_nse"][:2 + compared["cases"] % 2]]
    subsets.append([name for name in tool if "_se_" in name or name == "blocks"] or ["n", "r2"])
    subset = subsets[compared["cases"] % len(subsets)]
    compare(f"{case}, columns {subset}", {name: tool[name] for name in tool if name in subset},
            vetra.statistics(obs, sim, columns=subset, **kw))
    from_files = {k: v for k, v in kw.items() if k not in ("times", "names")}
    from_files.update(stations=run["stations"], interval=run["interval"], names=run["names"],
                      times=run["times"])
    compare(case + ", from read_run", tool, vetra.statistics(run["obs"], run["sim"], **from_files))

# Without the logs' sums (columns= without log_nse) the inverse flows' KGE
# still knows where they are undefined: a reservoir's inflow below -eps.
obs_inv = np.array([[1.0, 2.0], [2.0, -5.0], [3.0, 1.5], [4.0, 2.5]])
whole_inv = vetra.statistics(obs_inv, obs_inv * 1.1, stations=1)
alone_inv = vetra.statistics(obs_inv, obs_inv * 1.1, stations=1, columns=["kge_inv"])
if not np.isnan(whole_inv["kge_inv"][1]):
    fail("kge_inv of a reservoir with a negative inflow is not NaN in the whole table")
if [bits(float(v)) for v in alone_inv["kge_inv"]] != [bits(float(v)) for v in whole_inv["kge_inv"]]:
    fail(f"kge_inv alone {list(alone_inv['kge_inv'])}, in the whole table "
         f"{list(whole_inv['kge_inv'])}")

# read_run on run directories as a model writes them, read by the tool's
# reader with the settings of vetra_config.txt (as -y): what it returns
# gives the table of vetra -y --csv in that directory, for every rule.
def records(stamps, rows):
    return "".join(f"{stamp}," + ",".join(row) + "\n" for stamp, row in zip(stamps, rows))


def many_records(count):
    rng = np.random.default_rng(77)
    values = rng.lognormal(1.0, 0.5, size=(count, 2))
    return "".join(f"{j + 1},{o:.6g},{s:.6g}\n" for j, (o, s) in enumerate(values))


quirky_hyq = ("Date,Upper_obs,Upper_sim,Mill_obs,Mill_sim\n"
              "20000101,1.5,1.2,2,2.5\n"
              "20000102,2.5,NA,0,1\n"
              "20000103,3*0.5,4,4.25\n"
              "20000104,2,2,,3\n"
              "20000105,-9999,2,3,3.5\n"
              "20000106,4.5,4,3,-9999\n")
quirky_resin = "Date,Lake_obs,Lake_sim\n" + records(
    [f"2000010{d}" for d in range(1, 8)], [["5", "4"], ["6", "6.5"], ["7", "7"], ["6", "6"],
                                           ["5.5", "5"], ["5", "5.25"], ["4", "4"]])
hours = [f"2011-07-01T{h:02d}:00" for h in range(24)] + ["2011-07-02T00:00"]
hourly_hyq = records(hours, [[f"{1 + (h % 7) * 0.25:g}", f"{1.1 + (h % 5) * 0.2:g}"]
                             for h in range(25)])
directories = [
    ("header, stamps, NA, repeat counts, short lines, uneven files",
     "2\n1\n1\n1 30000\n", quirky_hyq, quirky_resin),
    ("hourly ISO stamps", "1\n0\n2\n0 30000\n", hourly_hyq, None),
    ("hourly stamps yyyymmddhh, CRLF",
     "1\n0\n2\n0 30000\n", records([2011070100 + h for h in range(20)],
                                   [[f"{2 + h % 3}", f"{2.5 + h % 4}"] for h in range(20)]
                                   ).replace("\n", "\r\n"), None),
    ("broken stamps: no times",
     "1\n0\n1\n0 30000\n", records([20000101, 20000102, 20000104, 20000105],
                                   [["1", "1.5"], ["2", "2"], ["3", "2.5"], ["2", "3"]]), None),
    ("NPOINTS 4 of more records, 2 skipped",
     "1\n1\n1\n2 4\n", "junk\nmore junk\n" + records(range(1, 9), [["3", "2"]] * 3 + [["2", "2.5"]] * 5),
     records(range(1, 9), [["1", "1.25"], ["2", "2"]] * 4)),
    ("more records than the legacy store", "1\n0\n1\n0 30000\n", many_records(30007), None),
]
for case, config, hyq, resin in directories:
    for missing in ("legacy", "nan", "-9999"):
        with tempfile.TemporaryDirectory() as directory:
            for name, text in (("vetra_config.txt", config), ("hyq.csv", hyq),
                               ("resin.csv", resin)):
                if text is not None:
                    with open(os.path.join(directory, name), "w", newline="") as out:
                        out.write(text)
            done = subprocess.run([VETRA, "-C", directory, "-y", "-q", "--csv=table.csv",
                                   f"--missing={missing}"], capture_output=True, text=True)
            if done.returncode != 0:
                fail(f"read_run, {case}: the tool exits with {done.returncode}: {done.stderr}")
                continue
            with open(os.path.join(directory, "table.csv"), newline="") as table:
                rows = list(csv.reader(table))
            tool = {name: [row[k] for row in rows[1:]] for k, name in enumerate(rows[0])}
            run = vetra.read_run(directory, missing=missing)
            warned = [line[len("vetra: warning: "):].replace(directory + "/", "")
                      for line in done.stderr.splitlines()]
            if run["warnings"] != warned:
                fail(f"read_run, {case}, {missing}: warnings {run['warnings']}, the tool's {warned}")
        compare(f"read_run, {case}, {missing}", tool, vetra.statistics(
            run["obs"], run["sim"], stations=run["stations"], interval=run["interval"],
            missing=run["missing"], names=run["names"], times=run["times"]))
        if case.startswith("broken") and run["times"] is not None:
            fail(f"read_run, {case}: times {run['times']}")
        if case.startswith("more records") and run["obs"].shape != (30007, 1):
            fail(f"read_run, {case}: of shape {run['obs'].shape}")

# What read_run refuses, with the tool's message.
with tempfile.TemporaryDirectory() as directory:
    def put(name, text):
        with open(os.path.join(directory, name), "w") as out:
            out.write(text)

    refusals = [
        (lambda: None, dict(directory=os.path.join(directory, "none")), FileNotFoundError,
         f"cannot open {directory}/none: No such file or directory"),
        (lambda: None, dict(), ValueError,
         f"vetra_config.txt does not exist in {directory}: the settings need it, or stations "
         "and interval"),
        (lambda: put("vetra_config.txt", "x\n1\n1\n1 30000\n"), dict(), ValueError,
         "vetra_config.txt: record 1 (the number of streamflow stations) is not an integer"),
        (lambda: put("vetra_config.txt", "1\n1\n1\n0 30000\n"), dict(), FileNotFoundError,
         "cannot open hyq.csv: No such file or directory"),
        (lambda: put("hyq.csv", "1,2,3\n"), dict(), FileNotFoundError,
         "cannot open resin.csv: No such file or directory"),
        (lambda: os.mkdir(os.path.join(directory, "resin.csv")), dict(), IsADirectoryError,
         "cannot open resin.csv: Is a directory"),
        (lambda: None, dict(points="some"), ValueError, "points: a count or \"all\""),
        (lambda: None, dict(interval="weekly"), ValueError, "interval"),
        (lambda: None, dict(stations=-1), ValueError, "stations -1 out of range"),
        (lambda: None, dict(missing="none"), ValueError, "missing"),
    ]
    for prepare, kw, kind, text in refusals:
        prepare()
        where = kw.pop("directory", directory)
        try:
            vetra.read_run(where, **kw)
            fail(f"read_run {kw} ({text}): accepted")
        except kind as error:
            if text not in str(error):
                fail(f"read_run {kw}: {kind.__name__} '{error}', not with '{text}'")
        except Exception as error:  # noqa: BLE001 - any other exception is a fault
            fail(f"read_run {kw}: {type(error).__name__} '{error}', not {kind.__name__}")
    # Settings given whole need no vetra_config.txt.
    os.remove(os.path.join(directory, "vetra_config.txt"))
    if vetra.read_run(directory, stations=1, interval=1)["obs"].tolist() != [[2.0]]:
        fail("read_run with stations and interval given")

# float32 (and float16) are taken exactly: as the same values in float64.
rng = np.random.default_rng(5)
obs32, sim32 = (a.astype(np.float32) for a in flows(rng, 300, 3))
for narrow in (np.float32, np.float16):
    wide = vetra.statistics(obs32.astype(narrow).astype(np.float64),
                            sim32.astype(narrow).astype(np.float64), stations=2)
    given = vetra.statistics(obs32.astype(narrow), sim32.astype(narrow), stations=2)
    for name in wide:
        if [str(v) if not isinstance(v, float) else bits(v) for v in wide[name].tolist()] != \
           [str(v) if not isinstance(v, float) else bits(v) for v in given[name].tolist()]:
            fail(f"{np.dtype(narrow).name}: {name} differs from its float64")

# The result is the same whatever the threads.
for threads in ("1", "3"):
    os.environ["VETRA_THREADS"] = threads
    again = vetra.statistics(*flows(np.random.default_rng(9), 500, 45), stations=30,
                             uncertainty=5)
    if threads == "1":
        sequential = again
    elif any(bits(a) != bits(b) for name in again if again[name].dtype == np.float64
             for a, b in zip(again[name].tolist(), sequential[name].tolist())):
        fail("VETRA_THREADS=3 gives other bits than VETRA_THREADS=1")
del os.environ["VETRA_THREADS"]

# The helpers kept between calls are not the child's after a fork: a call
# there makes helpers of its own and gives the same table.
import multiprocessing


def call_in_child(queue):
    again = vetra.statistics(*flows(np.random.default_rng(9), 3000, 45), stations=30)
    queue.put([bits(v) for v in again["kge"].tolist()])


os.environ["VETRA_THREADS"] = "4"
before = vetra.statistics(*flows(np.random.default_rng(9), 3000, 45), stations=30)
fork = multiprocessing.get_context("fork")
queue = fork.Queue()
child = fork.Process(target=call_in_child, args=(queue,))
child.start()
child.join(60)
if child.is_alive():
    child.kill()
    fail("a call in a child of fork() hangs")
elif child.exitcode != 0 or queue.get(timeout=5) != [bits(v) for v in before["kge"].tolist()]:
    fail(f"a call in a child of fork() exits with {child.exitcode} or gives other bits")
del os.environ["VETRA_THREADS"]

# What the module refuses.
good = np.ones((10, 3))
ten_days = np.datetime64("2000-08-15") + np.arange(10)
refused = [
    (dict(obs=np.ones((10, 3), dtype=np.int64)), TypeError, "obs must hold floats"),
    (dict(sim=np.ones((10, 3), dtype=np.longdouble)), TypeError, "sim must hold floats"),
    (dict(obs=[["a", "b", "c"]] * 10), TypeError, "obs must hold floats"),
    (dict(sim=np.ones((10, 3), dtype=complex)), TypeError, "sim must hold floats"),
    (dict(obs=np.ones((10, 3), dtype=np.int64)), TypeError,
     "obs must hold floats (float64, or float32 or float16, which are converted exactly), "
     "not int64"),
    (dict(obs=np.ones((10, 3), dtype=bool)), TypeError, "obs must hold floats (float64, or "
     "float32 or float16, which are converted exactly), not bool"),
    (dict(sim=[[1.0, None, 2.0]] * 10), TypeError, "not object"),
    (dict(sim=np.zeros((10, 3), dtype="datetime64[D]")), TypeError, "not datetime64[D]"),
    (dict(obs=np.ma.masked_less(good, 2)), TypeError,
     "obs is a masked array: give its values with NaN where masked"),
    (dict(sim=np.ones((10, 2))), ValueError, "obs and sim have different shapes (10, 3) and (10, 2)"),
    (dict(obs=np.ones(10)), ValueError, "obs and sim have different shapes (10,) and (10, 3)"),
    (dict(obs=np.ones((0, 3)), sim=np.ones((0, 3))), ValueError, "empty"),
    (dict(obs=np.ones((10, 0)), sim=np.ones((10, 0))), ValueError, "empty"),
    (dict(obs=np.ones((2, 2, 2)), sim=np.ones((2, 2, 2))), ValueError, "1-D array"),
    (dict(obs=np.float64(1.0), sim=np.float64(1.0)), ValueError, "1-D array"),
    (dict(stations=4), ValueError, "stations 4 out of range: 0 to 3"),
    (dict(stations=-1), ValueError, "stations -1 out of range"),
    (dict(stations=1.5), TypeError, "stations must be an int"),
    (dict(interval="weekly"), ValueError, "interval: \"daily\" (1) or \"hourly\" (2), not 'weekly'"),
    (dict(interval=3), ValueError, "interval"),
    (dict(missing="none"), ValueError, "missing: \"legacy\", \"nan\" or a finite number"),
    (dict(missing=float("inf")), ValueError, "missing"),
    (dict(missing="1e999"), ValueError, "missing"),
    (dict(missing=True), ValueError, "missing"),
    (dict(warmup=10), ValueError, "warmup 10 leaves no point: the series hold 10 points"),
    (dict(warmup=-1), ValueError, "warmup -1 out of range"),
    (dict(uncertainty=-1), ValueError, "uncertainty -1 out of range"),
    (dict(uncertainty=1000001), ValueError, "uncertainty 1000001 out of range"),
    (dict(uncertainty=5, seed=-1), ValueError, "seed"),
    (dict(uncertainty=5, seed=2**64), ValueError, "seed"),
    (dict(names=["a", "b"]), ValueError, "names holds 2 names for 3 locations"),
    (dict(names=["a", "b", 3]), TypeError, "names must be str"),
    (dict(names="abc"), TypeError, "names must be a sequence of str"),
    (dict(period="2000-01-01/"), ValueError,
     "period needs the points' times: times, one for every point"),
    (dict(period="2020-01-01/", times=ten_days), ValueError,
     "period 2020-01-01/ holds no point of the times, whose 10 points are from 2000-08-15 to "
     "2000-08-24"),
    (dict(period="2000-08-15", times=ten_days), ValueError, "period: not START/END"),
    (dict(period="2000-09-01/2000-08-01", times=ten_days), ValueError,
     "period 2000-09-01/2000-08-01: START is after END"),
    (dict(period=20000101, times=ten_days), TypeError, "period must be a str START/END"),
    (dict(period="2000-08-20/", times=ten_days, warmup=5), ValueError,
     "warmup 5 leaves no point: period 2000-08-20/ holds 5 points"),
    (dict(times=ten_days[::-1]), ValueError,
     "times: point 2 is at 2000-08-23T00:00, not one day after point 1 (2000-08-24T00:00)"),
    (dict(times=ten_days, interval="hourly"), ValueError, "not one hour after point 1"),
    (dict(times=ten_days[:9]), ValueError, "times holds 9 times for 10 points"),
    (dict(times=ten_days.reshape(2, 5)), ValueError, "times must be a 1-D array"),
    (dict(times=np.arange(10)), TypeError, "times must be numpy datetime64 or ISO 8601 text"),
    (dict(times="2000-08-15"), TypeError, "times must be a sequence"),
    (dict(times=[str(d) for d in ten_days[:9]] + ["2000-08-32"]), ValueError,
     "times: point 10 is '2000-08-32', not a date"),
    (dict(times=[str(d) for d in ten_days], interval="hourly"), ValueError,
     "times: point 1 is '2000-08-15', a date alone: an hourly point needs its time of day"),
    (dict(times=[str(d) for d in ten_days[:9]] + [None]), TypeError, "times: point 10 is None"),
    (dict(times=np.append(ten_days[:9], np.datetime64("NaT"))), ValueError, "point 10 is NaT"),
    (dict(times=ten_days.astype("datetime64[s]") + np.timedelta64(30, "s")), ValueError,
     "times: point 1 is 2000-08-15T00:00:30, not a whole minute"),
    (dict(times=np.datetime64("10000-01-01") + np.arange(10)), ValueError,
     "outside the years 0001 to 9999"),
    (dict(block="month", times=ten_days), ValueError,
     "block: water-year, water-year:MONTH (1 to 12) or year, not 'month'"),
    (dict(block="water-year:13"), ValueError, "block: water-year"),
    (dict(columns=["nse", "nash"]), ValueError,
     "columns: 'nash' is no column of this table, which has location, kind, n, mean_obs, nse"),
    (dict(columns=["nse_p05"]), ValueError, "columns: 'nse_p05' is no column of this table"),
    (dict(columns=["points"]), ValueError, "columns: 'points' is no column of this table"),
    (dict(columns="nse"), TypeError, "columns must be a sequence of str"),
    (dict(columns=["nse", 2]), TypeError, "columns must be str, not 2"),
]
for kw, kind, text in refused:
    args = dict(obs=good, sim=good)
    args.update(kw)
    obs, sim = args.pop("obs"), args.pop("sim")
    try:
        vetra.statistics(obs, sim, **args)
        fail(f"{kw}: accepted")
    except kind as error:
        if text not in str(error):
            fail(f"{kw}: {kind.__name__} '{error}', not with '{text}'")
    except Exception as error:  # noqa: BLE001 - any other exception is a fault
        fail(f"{kw}: {type(error).__name__} '{error}', not {kind.__name__}")

os.environ["VETRA_THREADS"] = "many"
try:
    vetra.statistics(good, good)
    fail("VETRA_THREADS=many accepted")
except ValueError as error:
    if "VETRA_THREADS is not a positive integer: many" not in str(error):
        fail(f"VETRA_THREADS=many: {error}")
del os.environ["VETRA_THREADS"]

# to_pandas: a DataFrame of the columns in order, or a clear ImportError.
try:
    import pandas  # noqa: F401
    frame = vetra.to_pandas(vetra.statistics(good * 2, good))
    if list(frame.columns) != list(vetra.statistics(good * 2, good)):
        fail("to_pandas changes the columns")
except ImportError:
    try:
        vetra.to_pandas({})
        fail("to_pandas without pandas does not raise")
    except ImportError as error:
        if "needs pandas" not in str(error):
            fail(f"to_pandas without pandas: {error}")

for function in (vetra.statistics, vetra.read_run, vetra.to_pandas):
    if not function.__doc__ or len(function.__doc__) < 80:
        fail(f"{function.__name__} has no docstring")

if failures:
    print(f"{len(failures)} failures")
    sys.exit(1)
print(f"{compared['cases']} cases, {compared['values']} values: the module's tables are the "
      "tool's, bit for bit; its refusals are as they should be")
