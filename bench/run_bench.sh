#!/usr/bin/env bash
# End-to-end benchmark of vetra: whole runs on generated run directories.
#
#   make release && bash bench/run_bench.sh
#
# For each size (typical: 36 stations + 4 reservoirs x 8760 hourly points; full: 380 stations
# + 20 reservoirs x 30000 points, the capacity of the store) and each form of the files, it
# generates the run directory once (cached under bench/data/, which git ignores), copies it to a
# scratch directory and, RUNS times in turn, runs the tool there answering y to the keep
# question with VETRA_THREADS=1, with VETRA_THREADS=2 and with VETRA_THREADS unset (all
# threads), and `cat hyq.csv resin.csv >/dev/null` of the same files. For each it prints the
# median wall time, the min-max spread, the ratio to cat, millions of values read per second,
# MB/s and the peak resident memory beside the size of the store.
#
# Environment:
#   VETRA=path     the tool to time (default build/release/vetra, built with `make release`)
#   RUNS=n         timed runs per size, form and setting (default 7)
#   SIZES="..."    which sizes, in order (default "typical full"; also long-hourly, 400 stations x
#                  35064 hourly points, four years, and long-daily, 2000 stations x 14610 daily
#                  points, forty years, both read by a run given options)
#   FORMS="..."    how the files are written, each size in each in turn (default "plain"):
#                  FORM or FORM/LAYOUT with a number form and a layout of the generator
#                  (run_data.h; the layout is compact when not given), e.g. "plain/fixed
#                  decimals0"; "all" for every common one
#   THREADS="..."  the settings timed (default "1 2 all cat"): a number is VETRA_THREADS, all
#                  leaves it unset, cat times cat of the two files
#   BUILD=dir      the build directory, as for the Makefile (default build)
#   MAKE_RUN_DIR=path  the generator (default $BUILD/release/make_run_dir)
#   SCRATCH=dir    where the scratch copies go (default a new directory under ${TMPDIR:-/tmp})
#   CSV=yes        also write the full-precision table (--csv vetra_stats.csv) in every run
#   HTML=yes       also write the HTML report (--html report.html) in every run; its size is shown
#   OPTIONS=no     leaves out the second table: for each size (plain form, all threads), the cost of
#                  each set of options below against the run without options, each option run
#                  alternated with a plain one, RUNS times: the ratio of the median wall times and
#                  of the peak resident memories
#   OPTION_SETS    the sets of options timed, separated by "|" (default: --csv; --csv --uncertainty;
#                  --csv --by year --periods-csv; --html; all of them together)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
RUNS=${RUNS:-7}
SIZES=${SIZES:-typical full}
FORMS=${FORMS:-plain}
# Every common layout: the number forms in the compact layout, the plain form in the others,
# and the Fortran layout of %5d then ,%8.3f.
ALL_FORMS="plain plain/fixed plain/fixed-left plain/blanks plain/tabs decimals3/fixed
  decimals0 decimals1 decimals2 decimals3 decimals4 wide repr exponent negative missing nan"
[ "$FORMS" = all ] && FORMS=$ALL_FORMS
KNOWN_NUMBER_FORMS="plain wide exponent repr nan decimals0 decimals1 decimals2 decimals3 decimals4 negative missing"
KNOWN_LAYOUTS="compact fixed fixed-left blanks tabs"
THREADS=${THREADS:-1 2 all cat}
VETRA_GIVEN=${VETRA:+yes}
VETRA=${VETRA:-$BUILD/release/vetra}
MAKE_RUN_DIR=${MAKE_RUN_DIR:-$BUILD/release/make_run_dir}
DATA=bench/data
CSV=${CSV:-}
csv_args=()
[ -n "$CSV" ] && csv_args=(--csv vetra_stats.csv)
HTML=${HTML:-}
[ -n "$HTML" ] && csv_args+=(--html report.html)
OPTIONS=${OPTIONS:-yes}
OPTION_SETS=${OPTION_SETS:-"--csv vetra_stats.csv|--csv vetra_stats.csv --uncertainty|--csv vetra_stats.csv --by year --periods-csv periods.csv|--html report.html|--csv vetra_stats.csv --uncertainty --by year --periods-csv periods.csv --html report.html"}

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
    long-hourly) echo "400 0 35064" ;;
    long-daily) echo "2000 0 14610" ;;
    *) die "unknown size '$1' (known: typical full long-hourly long-daily)" ;;
  esac
}

# The tool's options a size needs beyond those of the timed forms: the long records, beyond the
# 30000 points or the 400 locations of the run without options, are read by a run given
# options (-y keeps the generated settings; 40 years are daily).
size_tool_args() {
  case "$1" in
    long-hourly) echo "-y" ;;
    long-daily) echo "-y --interval daily" ;;
  esac
}

# Whether word $1 is among the words of $2.
among() {
  local word
  for word in $2; do [ "$word" = "$1" ] && return 0; done
  return 1
}

for form in $FORMS; do
  among "${form%%/*}" "$KNOWN_NUMBER_FORMS" ||
    die "unknown number form '${form%%/*}' (known: $KNOWN_NUMBER_FORMS)"
  if [[ "$form" == */* ]]; then
    among "${form#*/}" "$KNOWN_LAYOUTS" || die "unknown layout '${form#*/}' (known: $KNOWN_LAYOUTS)"
  fi
done
for setting in $THREADS; do
  [[ "$setting" =~ ^([1-9][0-9]*|all|cat)$ ]] ||
    die "THREADS holds '$setting': a positive integer, all or cat"
done

# The generator's arguments of a form: FORM[/LAYOUT].
form_args() {
  if [[ "$1" == */* ]]; then echo "--form ${1%%/*} --layout ${1#*/}"; else echo "--form $1"; fi
}

# The data directory of a size in a form: $DATA/NAME for the plain form, $DATA/NAME-FORM else
# (with a layout, NAME-FORM-LAYOUT).
data_dir() {
  if [ "$2" = plain ]; then echo "$DATA/$1"; else echo "$DATA/$1-${2//\//-}"; fi
}

# Generates the data directory once; again when the generator's source or the arguments change.
ensure_data() {
  local name=$1 form=$2 args stamp dir
  args="$(size_args "$name") --header --seed 1 $(form_args "$form")"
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
echo "runs per size, form and setting: $RUNS, the settings in turn (wall time of each whole run," \
  "warm page cache)${CSV:+, with --csv}${HTML:+, with --html}"
printf '%-8s %-17s %-9s %7s %18s %6s %9s %7s %9s %8s\n' \
  size form threads median "min - max" "x cat" "Mvalues/s" "MB/s" "peak RSS" "store"

# One timed run of setting $1 in $dir: adds the wall time to times[$1] and keeps the largest
# peak RSS in peak_kb[$1]; a tool run's output goes to $log and is checked.
timed_run() {
  local setting=$1 start end kb
  start=$EPOCHREALTIME
  if [ "$setting" = cat ]; then
    (cd "$dir" && /usr/bin/time -v -o "$scratch/time.txt" cat hyq.csv resin.csv >/dev/null) ||
      die "cat of the files of size $name, form $form failed"
  elif [ "$setting" = all ]; then
    if ! (cd "$dir" && printf 'y\n' | env -u VETRA_THREADS /usr/bin/time -v -o "$scratch/time.txt" \
      "$VETRA" "${csv_args[@]}" "${tool_args[@]}") >"$log" 2>&1; then
      run_failed "size $name, form $form, all threads, run $run: the tool failed"
    fi
  else
    if ! (cd "$dir" && printf 'y\n' | VETRA_THREADS=$setting /usr/bin/time -v -o "$scratch/time.txt" \
      "$VETRA" "${csv_args[@]}" "${tool_args[@]}") >"$log" 2>&1; then
      run_failed "size $name, form $form, VETRA_THREADS=$setting, run $run: the tool failed"
    fi
  fi
  end=$EPOCHREALTIME
  times[$setting]+="$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }') "
  kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$scratch/time.txt")
  if [ "${kb:-0}" -gt "${peak_kb[$setting]}" ]; then peak_kb[$setting]=$kb; fi
  [ "$setting" = cat ] || check_run "$setting"
}

# The run must have read every point of both files. With fewer points than the 30000 of the
# settings both reads end at the end of their file, and the reservoir count line is then not
# written.
check_run() {
  local what="size $name, form $form, threads $1, run $run"
  grep -q "No of streamflow data points *$points\$" "$dir/vetra.txt" ||
    run_failed "$what: vetra.txt does not count $points streamflow points"
  if [ "$reservoirs" -gt 0 ] && [ "$points" -ge 30000 ]; then
    grep -q "No of resrvoir inflow data points *$points\$" "$dir/vetra.txt" ||
      run_failed "$what: vetra.txt does not count $points reservoir points"
  fi
  [ -s "$dir/vetra_means.csv" ] || run_failed "$what: no vetra_means.csv"
  if [ -n "$CSV" ]; then
    [ "$(wc -l <"$dir/vetra_stats.csv")" -eq $((locations + 1)) ] ||
      run_failed "$what: vetra_stats.csv does not hold $locations locations"
  fi
  if [ -n "$HTML" ]; then
    [ "$(grep -c 'class="location"' "$dir/report.html")" -eq "$locations" ] ||
      run_failed "$what: report.html does not hold $locations locations"
  fi
}

# Median, fastest and slowest of the times on standard input, one a line.
spread() {
  sort -g | awk '{ t[NR] = $1 }
    END { n = NR; m = (n % 2 == 1) ? t[(n + 1) / 2] : (t[n / 2] + t[n / 2 + 1]) / 2
          print m, t[1], t[n] }'
}

for name in $SIZES; do
  for form in $FORMS; do
    read -r stations reservoirs points <<<"$(size_args "$name")"
    read -r -a tool_args <<<"$(size_tool_args "$name")"
    ensure_data "$name" "$form"
    dir="$scratch/$name-${form//\//-}"
    rm -rf "$dir"
    cp -r "$(data_dir "$name" "$form")" "$dir"
    rm -f "$dir/.made_with"
    input_bytes=$(($(stat -c %s "$dir/hyq.csv") + $(stat -c %s "$dir/resin.csv")))
    locations=$((stations + reservoirs))
    values=$((points * 2 * locations))
    # The store: two tables of stride x points floats, the locations rounded up to 8 and the
    # points of the settings (NPOINTS 30000; a long record's own), as MB of 2^20 bytes.
    stride=$(((locations + 7) / 8 * 8))
    store_points=$((points > 30000 || ${#tool_args[@]} > 0 ? points : 30000))
    store_mb=$(awk -v s=$stride -v p=$store_points 'BEGIN { printf "%.1f", 2 * s * p * 4 / 1048576 }')

    declare -A times=() peak_kb=()
    for setting in $THREADS; do
      times[$setting]=
      peak_kb[$setting]=0
    done
    for ((run = 1; run <= RUNS; run++)); do
      for setting in $THREADS; do
        log="$scratch/$name-${form//\//-}.$setting.run$run.log"
        timed_run "$setting"
      done
    done
    [ -n "$HTML" ] && echo "report.html of size $name: $(stat -c %s "$dir/report.html") bytes"

    cat_median=
    if among cat "$THREADS"; then
      read -r cat_median _ _ <<<"$(printf '%s\n' ${times[cat]} | spread)"
    fi
    for setting in $THREADS; do
      kb=${peak_kb[$setting]}
      # shellcheck disable=SC2086
      read -r median fastest slowest <<<"$(printf '%s\n' ${times[$setting]} | spread)"
      awk -v name="$name" -v form="$form" -v setting="$setting" -v m="$median" -v lo="$fastest" \
        -v hi="$slowest" -v c="$cat_median" -v bytes="$input_bytes" -v values="$values" \
        -v kb="$kb" -v store="$store_mb" 'BEGIN {
          ratio = c == "" ? "-" : sprintf("%.1f", m / c)
          printf "%-8s %-17s %-9s %6.3fs %7.3fs - %6.3fs %6s %9.1f %7.1f %7.1fMB %8s\n",
            name, form, setting, m, lo, hi, ratio, values / m / 1e6, bytes / m / 1e6, kb / 1024,
            setting == "cat" ? "-" : store "MB"
        }'
    done
  done
done

# The options against the run without options, all threads, the plain form.
[ "$OPTIONS" = no ] && exit 0
echo
echo "options against the run without options (all threads, plain form; each option run" \
  "alternated with a plain one, $RUNS times; medians and peak resident memory)"
printf '%-8s %-84s %8s %8s %7s %9s %7s\n' size options median plain "x plain" "peak RSS" "x plain"
IFS='|' read -r -a option_sets <<<"$OPTION_SETS"
# One timed run in $dir with the arguments given: its wall time into $run_time, its peak RSS in
# kB into $run_kb.
option_run() {
  local start end
  start=$EPOCHREALTIME
  if ! (cd "$dir" && printf 'y\n' | env -u VETRA_THREADS /usr/bin/time -v -o "$scratch/time.txt" \
    "$VETRA" "$@") >"$log" 2>&1; then
    run_failed "size $name, options $*: the tool failed"
  fi
  end=$EPOCHREALTIME
  run_time=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')
  run_kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$scratch/time.txt")
}
for name in $SIZES; do
  form=plain
  read -r -a tool_args <<<"$(size_tool_args "$name")"
  ensure_data "$name" "$form"
  dir="$scratch/$name-options"
  rm -rf "$dir"
  cp -r "$(data_dir "$name" "$form")" "$dir"
  rm -f "$dir/.made_with"
  log="$scratch/$name-options.log"
  for set in "${option_sets[@]}"; do
    read -r -a set_args <<<"$set"
    option_times= plain_times= option_kb=0 plain_kb=0
    for ((run = 1; run <= RUNS; run++)); do
      option_run -y "${tool_args[@]}" "${set_args[@]}"
      option_times+="$run_time "
      [ "${run_kb:-0}" -gt "$option_kb" ] && option_kb=$run_kb
      option_run "${tool_args[@]}"
      plain_times+="$run_time "
      [ "${run_kb:-0}" -gt "$plain_kb" ] && plain_kb=$run_kb
    done
    # shellcheck disable=SC2086
    read -r option_median _ _ <<<"$(printf '%s\n' $option_times | spread)"
    # shellcheck disable=SC2086
    read -r plain_median _ _ <<<"$(printf '%s\n' $plain_times | spread)"
    awk -v name="$name" -v set="$set" -v m="$option_median" -v p="$plain_median" \
      -v kb="$option_kb" -v pkb="$plain_kb" 'BEGIN {
        printf "%-8s %-84s %7.3fs %7.3fs %7.2f %7.1fMB %7.2f\n", name, set, m, p, m / p,
          kb / 1024, kb / pkb
      }'
  done
done
