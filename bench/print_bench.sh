#!/usr/bin/env bash
# What printing the HTML report costs: a generated daily run of STATIONS stations over POINTS
# days (default 400 x 14610, forty years), its report written with every figure by period
# (--by water-year --by month --by season --uncertainty --units m³/s) and printed to PDF by
# headless Chromium as from its print dialogue (a tagged PDF, A4 landscape). It prints the
# report's size, the time and peak memory of the print, the pages and the PDF's size.
#
#   make release && bash bench/print_bench.sh
#
# Environment:
#   VETRA=path     the tool (default build/release/vetra)
#   STATIONS=n, POINTS=n   the size (default 400, 14610)
#   BUILD=dir      the build directory, as for the Makefile (default build)
#   MAKE_RUN_DIR=path  the generator (default $BUILD/release/make_run_dir)
#   CHROMIUM=path  the browser (default /usr/bin/chromium, Debian package chromium)
#   TAGGED=no      print without the PDF's structure tree (--disable-pdf-tagging)
#
# Needs GNU time at /usr/bin/time and pdfinfo (Debian packages time, poppler-utils).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
VETRA=${VETRA:-$BUILD/release/vetra}
MAKE_RUN_DIR=${MAKE_RUN_DIR:-$BUILD/release/make_run_dir}
CHROMIUM=${CHROMIUM:-/usr/bin/chromium}
STATIONS=${STATIONS:-400}
POINTS=${POINTS:-14610}
VETRA=$(cd "$(dirname "$VETRA")" && pwd)/$(basename "$VETRA")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vetra-print.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

"$MAKE_RUN_DIR" "$scratch/run" "$STATIONS" 0 "$POINTS" --header >/dev/null
(cd "$scratch/run" && /usr/bin/time -f "%e" -o "$scratch/run.time" "$VETRA" -yq \
  --interval daily --start 1970-10-01 --by water-year --by month --by season --uncertainty \
  --units 'm³/s' --html report.html)
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --no-pdf-header-footer
  --user-data-dir="$scratch/profile")
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)  # Chromium's sandbox refuses root
[ "${TAGGED:-yes}" = no ] && flags+=(--disable-pdf-tagging)
/usr/bin/time -f "%e %M" -o "$scratch/print.time" "$CHROMIUM" "${flags[@]}" \
  --print-to-pdf="$scratch/report.pdf" "file://$scratch/run/report.html" >/dev/null 2>&1 || true
read -r seconds peak <"$scratch/print.time" || true
printf '%d stations x %d days: report %s bytes, written in %s s\n' "$STATIONS" "$POINTS" \
  "$(stat -c %s "$scratch/run/report.html")" "$(cat "$scratch/run.time")"
if [ -s "$scratch/report.pdf" ]; then
  printf 'printed in %s s, peak %d MB: %s pages, %s bytes\n' "$seconds" "$((peak / 1024))" \
    "$(pdfinfo "$scratch/report.pdf" | awk '/^Pages:/ {print $2}')" \
    "$(stat -c %s "$scratch/report.pdf")"
else
  echo "no PDF written (after $seconds s)"
  exit 1
fi
