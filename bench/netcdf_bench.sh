#!/usr/bin/env bash
# NetCDF against CSV: the same flows read from hyq.csv and from a NetCDF
# file (netCDF-4, as xarray writes it by default) by whole runs of the tool,
# each timed RUNS times on every setting of THREADS, with the CSV tables of
# the two compared (they must be the same).
#
#   make release && bash bench/netcdf_bench.sh
#
#   STATIONS=400 POINTS=30000   the size (hourly points, no reservoirs)
#   RUNS=3                      timed runs of each
#   THREADS="1 4"               VETRA_THREADS of the runs
#   BUILD=build                 where the tool and make_run_dir are
#
# Needs ncgen (Debian package netcdf-bin), which writes the NetCDF file from
# a CDL text made of hyq.csv by awk, and a build with NetCDF support.
set -euo pipefail

STATIONS=${STATIONS:-400}
POINTS=${POINTS:-30000}
RUNS=${RUNS:-3}
THREADS=${THREADS:-"1 4"}
BUILD=${BUILD:-build}
vetra=$(realpath "$BUILD/release/vetra")
make_run_dir=$(realpath "$BUILD/release/make_run_dir")
command -v ncgen >/dev/null || { echo "netcdf_bench: ncgen is missing (netcdf-bin)" >&2; exit 1; }
[ -x "$vetra" ] && [ -x "$make_run_dir" ] || { echo "netcdf_bench: make release first" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$make_run_dir" "$scratch/run" "$STATIONS" 0 "$POINTS" --header >/dev/null
cd "$scratch/run"

# The CDL of hyq.csv's flows: over (time, station), hourly from the first
# stamp's hour, the stations named as the header names them (Qobs1: "1").
awk -F, -v stations="$STATIONS" -v points="$POINTS" '
  FNR == 1 { pass++; next }
  pass == 1 {
    if (FNR == 2) {
      print "netcdf flows {\ndimensions:\n  time = " points " ;\n  station = " stations " ;"
      print "  name_length = 8 ;\nvariables:\n  double time(time) ;"
      printf "    time:units = \"hours since %s-%s-%s %s:00:00\" ;\n", substr($1, 1, 4),
             substr($1, 5, 2), substr($1, 7, 2), substr($1, 9, 2)
      print "  char station(station, name_length) ;"
      print "  double qobs(time, station) ;\n  double qsim(time, station) ;\ndata:"
      printf "  time = 0"
      for (t = 1; t < points; t++) printf ", %d", t
      print " ;"
      printf "  station = \"1\""
      for (k = 2; k <= stations; k++) printf ", \"%d\"", k
      print " ;"
      printf "  qobs ="
    }
    for (k = 1; k <= stations; k++) printf "%s %s", (FNR == 2 && k == 1 ? "" : ","), $(2 * k)
    next
  }
  {
    if (FNR == 2) printf " ;\n  qsim ="
    for (k = 1; k <= stations; k++) printf "%s %s", (FNR == 2 && k == 1 ? "" : ","), $(2 * k + 1)
  }
  END { print " ;\n}" }
' hyq.csv hyq.csv >flows.cdl
ncgen -k nc4 -o flows.nc flows.cdl
rm flows.cdl

values=$((2 * STATIONS * POINTS))
echo "$STATIONS stations x $POINTS hourly points ($values values):" \
  "hyq.csv $(stat -c %s hyq.csv) bytes, flows.nc $(stat -c %s flows.nc) bytes"
printf '%-8s %8s %10s %12s %10s\n' input threads seconds "ns/value" "peak MB"
for threads in $THREADS; do
  for input in csv netcdf; do
    if [ "$input" = csv ]; then
      args=(--hyq hyq.csv --stations "$STATIONS" --skip 1)
    else
      args=(--netcdf flows.nc --obs-var qobs --sim-var qsim)
    fi
    best=
    for ((run = 0; run < RUNS; run++)); do
      /usr/bin/time -f '%e %M' -o time.txt env VETRA_THREADS="$threads" \
        "$vetra" -yq --interval hourly --points all "${args[@]}" --csv "$input.csv"
      read -r seconds peak <time.txt
      if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
        best=$seconds best_peak=$peak
      fi
    done
    awk -v i="$input" -v t="$threads" -v s="$best" -v v="$values" -v m="$best_peak" \
      'BEGIN { printf "%-8s %8d %10.2f %12.1f %10.0f\n", i, t, s, s * 1e9 / v, m / 1024 }'
  done
  cmp -s csv.csv netcdf.csv || { echo "netcdf_bench: the tables differ" >&2; exit 1; }
done
