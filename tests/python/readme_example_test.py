#!/usr/bin/python3
"""The documentation's calibration in process, run as docs/python.md gives
it: the code block after "A calibration in process, with scipy" is taken
from there and run; the optimiser must find the parameters the observed
flows were made with, and its best KGE must be the one vetra.statistics
gives for them.

    readme_example_test.py docs/python.md

Exits with 77 (skipped) when the module, numpy or scipy cannot be imported."""

import contextlib
import io
import sys

try:
    import numpy as np
    import scipy.optimize  # noqa: F401 - the example imports it
    import vetra
except ImportError as error:
    print(f"the module, numpy or scipy is missing ({error}): skipped")
    sys.exit(77)

with open(sys.argv[1]) as readme:
    text = readme.read()
lead = "A calibration in process, with scipy"
if lead not in text:
    print(f"{sys.argv[1]} has no paragraph beginning '{lead}'")
    sys.exit(1)
lines = text[text.index(lead):].splitlines()
first = next(k for k, line in enumerate(lines) if line.startswith("    "))
block = []
for line in lines[first:]:
    if line and not line.startswith("    "):
        break
    block.append(line[4:])
code = "\n".join(block)

scope = {}
printed = io.StringIO()
with contextlib.redirect_stdout(printed):
    exec(compile(code, sys.argv[1] + ": the calibration in process", "exec"), scope)
best = scope["best"]
failures = []
if not (abs(best.x[0] - 0.2) < 0.02 and abs(best.x[1] - 0.7) < 0.07):
    failures.append(f"the optimiser ends at k {best.x[0]}, a {best.x[1]}, not near 0.2 and 0.7")
again = vetra.statistics(scope["observed"], scope["bucket"](*best.x), warmup=365)["kge"][0]
if -best.fun != again or not -best.fun > 0.9:
    failures.append(f"the best KGE {-best.fun}, vetra.statistics {again}")
if not printed.getvalue().startswith("k "):
    failures.append(f"the example prints {printed.getvalue()!r}")
for failure in failures:
    print("FAIL: " + failure)
if failures:
    sys.exit(1)
print(f"the README's calibration runs: {printed.getvalue().strip()} in {best.nfev} evaluations")
