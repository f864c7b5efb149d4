#!/usr/bin/env bash
# End-to-end benchmark of vetra: whole runs on generated run directories.
#
#   make release && bash bench/run_bench.sh
#
# For each size (typical: 36 stations + 4 reservoirs x 8760 hourly points; full: 380 stations
# + 20 reservoirs x 30000 points, the capacity of the store) it generates the run directory once
# (cached under bench/data/, which git ignores), copies it to a scratch directory, runs the tool
# there RUNS times answering y to the keep question, and prints the median wall time, the
# min-max spread, millions of values read per second and the peak resident memory.
#
# Environment:
#   VETRA=path     the tool to time (default build/release/vetra, built with `make release`)
#   RUNS=n         timed runs per size (default 7)
#   SIZES="..."    which sizes, in order (default "typical full")
#   FORMS="..."    how the flows are written, each size in each form in turn (default "plain";
#                  known: plain wide exponent repr nan, see run_data.h; "all" for every one)
#   BUILD=dir      the build directory, as for the Makefile (default build)
#   MAKE_RUN_DIR=path  the generator (default $BUILD/release/make_run_dir)
#   SCRATCH=dir    where the scratch copies go (default a new directory under ${TMPDIR:-/tmp})
#   CSV=yes        also write the full-precision table (--csv vetra_stats.csv) in every run
#   HTML=yes       also write the HTML report (--html report.html) in every run; its size is shown
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
RUNS=${RUNS:-7}
SIZES=${SIZES:-typical full}
FORMS=${FORMS:-plain}
[ "$FORMS" = all ] && FORMS="plain wide exponent repr nan"
VETRA_GIVEN=${VETRA:+yes}
VETRA=${VETRA:-$BUILD/release/vetra}
MAKE_RUN_DIR=${MAKE_RUN_DIR:-$BUILD/release/make_run_dir}
DATA=bench/data
CSV=${CSV:-}
csv_args=()
[ -n "$CSV" ] && csv_args=(--csv vetra_stats.csv)
HTML=${HTML:-}
[ -n "$HTML" ] && csv_args+=(--html report.html)

die() {
  echo "run_bench.sh: $*" >&2
  exit 1
}

# A failed run: the end of its output, then stop.
run_failed() {
  echo "--- last lines of the run's output:" >&2
  tail -n 20 "$log" >&2
  die "$*"
}

[[ "$RUNS" =~ ^[1-9][0-9]*$ ]] || die "RUNS must be a positive integer, not '$RUNS'"
[ -x /usr/bin/time ] || die "/usr/bin/time (GNU time, Debian package 'time') is needed for the peak memory"

# The default tool is kept in step with the sources by `make release` (a no-op when the build
# is up to date); with VETRA given, the build is only made when the generator is missing.
if [ -z "$VETRA_GIVEN" ] || [ ! -x "$MAKE_RUN_DIR" ]; then
  echo "building: make release" >&2
  make_log=${TMPDIR:-/tmp}/vetra-bench-make.log
  make --no-print-directory release BUILD="$BUILD" >"$make_log" 2>&1 ||
    die "make release failed: see $make_log"
  rm -f "$make_log"
fi
[ -x "$MAKE_RUN_DIR" ] ||
  die "$MAKE_RUN_DIR is missing: the build has the benchmarks off; reconfigure with cmake -DVETRA_BENCH=ON $BUILD/release"
if [[ "$VETRA" != */* ]]; then
  VETRA=$(command -v "$VETRA") || die "no tool '$VETRA' on the PATH"
fi
[ -x "$VETRA" ] || die "no tool at $VETRA"
VETRA=$(cd "$(dirname "$VETRA")" && pwd)/$(basename "$VETRA")

# name -> stations reservoirs points
size_args() {
  case "$1" in
    typical) echo "36 4 8760" ;;
    full) echo "380 20 30000" ;;
    *) die "unknown size '$1' (known: typical full)" ;;
  esac
}

for form in $FORMS; do
  case "$form" in
    plain | wide | exponent | repr | nan) ;;
    *) die "unknown form '$form' (known: plain wide exponent repr nan)" ;;
  esac
done

# The data directory of a size in a form: $DATA/NAME for the plain form, $DATA/NAME-FORM else.
data_dir() {
  if [ "$2" = plain ]; then echo "$DATA/$1"; else echo "$DATA/$1-$2"; fi
}

# Generates the data directory once; again when the generator's source or the arguments change.
ensure_data() {
  local name=$1 form=$2 args stamp dir
  args="$(size_args "$name") --header --seed 1 --form $form"
  dir=$(data_dir "$name" "$form")
  stamp="$args $(cat bench/run_data.h bench/make_run_dir.cpp | cksum)"
  if [ -f "$dir/.made_with" ] && [ "$(cat "$dir/.made_with")" = "$stamp" ]; then
    return
  fi
  echo "generating $dir ($args)" >&2
  rm -rf "${dir:?}"
  mkdir -p "$DATA"
  # shellcheck disable=SC2086
  "$MAKE_RUN_DIR" "$dir" $args >/dev/null
  echo "$stamp" >"$dir/.made_with"
}

if [ -n "${SCRATCH:-}" ]; then
  mkdir -p "$SCRATCH"
  scratch=$(mktemp -d "$SCRATCH/vetra-bench.XXXXXX")
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/vetra-bench.XXXXXX")
fi
trap 'rm -rf "$scratch"' EXIT

echo "tool: $VETRA"
echo "runs per size: $RUNS (wall time of each whole run, warm page cache)${CSV:+, with --csv}${HTML:+, with --html}"
printf '%-8s %-8s %9s %7s %8s %10s %19s %9s %7s %9s\n' \
  size form locations points "input" "median" "min - max" "Mvalues/s" "MB/s" "peak RSS"

for name in $SIZES; do
  for form in $FORMS; do
    read -r stations reservoirs points <<<"$(size_args "$name")"
    ensure_data "$name" "$form"
    dir="$scratch/$name-$form"
    rm -rf "$dir"
    cp -r "$(data_dir "$name" "$form")" "$dir"
    rm -f "$dir/.made_with"
    input_bytes=$(($(stat -c %s "$dir/hyq.csv") + $(stat -c %s "$dir/resin.csv")))
    locations=$((stations + reservoirs))
    values=$((points * 2 * locations))

    times=()
    peak_kb=0
    for ((run = 1; run <= RUNS; run++)); do
      log="$scratch/$name-$form.run$run.log"
      start=$EPOCHREALTIME
      if ! (cd "$dir" && printf 'y\n' | /usr/bin/time -v -o "$scratch/time.txt" "$VETRA" "${csv_args[@]}") >"$log" 2>&1; then
        run_failed "size $name, form $form, run $run: the tool failed"
      fi
      end=$EPOCHREALTIME
      times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')")
      kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$scratch/time.txt")
      [ "${kb:-0}" -gt "$peak_kb" ] && peak_kb=$kb
      # The run must have read every point of both files. With fewer points than the 30000 of
      # the settings both reads end at the end of their file, and the reservoir count line is
      # then not written.
      grep -q "No of streamflow data points *$points\$" "$dir/vetra.txt" ||
        run_failed "size $name, form $form, run $run: vetra.txt does not count $points streamflow points"
      if [ "$reservoirs" -gt 0 ] && [ "$points" -ge 30000 ]; then
        grep -q "No of resrvoir inflow data points *$points\$" "$dir/vetra.txt" ||
          run_failed "size $name, form $form, run $run: vetra.txt does not count $points reservoir points"
      fi
      [ -s "$dir/vetra_means.csv" ] || run_failed "size $name, form $form, run $run: no vetra_means.csv"
      if [ -n "$CSV" ]; then
        [ "$(wc -l <"$dir/vetra_stats.csv")" -eq $((locations + 1)) ] ||
          run_failed "size $name, form $form, run $run: vetra_stats.csv does not hold $locations locations"
      fi
      if [ -n "$HTML" ]; then
        [ "$(grep -c 'class="location"' "$dir/report.html")" -eq "$locations" ] ||
          run_failed "size $name, form $form, run $run: report.html does not hold $locations locations"
      fi
    done
    [ -n "$HTML" ] && echo "report.html of size $name: $(stat -c %s "$dir/report.html") bytes"

    printf '%s\n' "${times[@]}" | sort -g | awk -v name="$name" -v form="$form" -v loc="$locations" \
      -v pts="$points" -v bytes="$input_bytes" -v values="$values" -v kb="$peak_kb" '
      { t[NR] = $1 }
      END {
        n = NR
        median = (n % 2 == 1) ? t[(n + 1) / 2] : (t[n / 2] + t[n / 2 + 1]) / 2
        printf "%-8s %-8s %9d %7d %6.1fMB %9.3fs %8.3fs - %6.3fs %9.1f %7.1f %7.1fMB\n",
          name, form, loc, pts, bytes / 1e6, median, t[1], t[n], values / median / 1e6,
          bytes / median / 1e6, kb / 1024
      }'
  done
done
