#!/usr/bin/env bash
# Makes docs/html_report.png: the HTML report of the example run (examples/hourly), written
# by the tool and rendered by headless Chromium (Debian package chromium).
#
#   make release && bash docs/make_screenshot.sh
set -euo pipefail
cd "$(dirname "$0")/.."
VETRA=${VETRA:-build/release/vetra}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vetra-shot.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
VETRA=$(cd "$(dirname "$VETRA")" && pwd)/$(basename "$VETRA")
cp -r examples/hourly "$scratch/hourly"
(cd "$scratch" && SOURCE_DATE_EPOCH=1331111103 "$VETRA" -C hourly -yq --html report.html --units 'm³/s')
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)  # Chromium's sandbox refuses root
/usr/bin/chromium --headless --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$scratch/profile" "${sandbox[@]}" --hide-scrollbars \
  --window-size=1400,1800 --screenshot="$PWD/docs/html_report.png" \
  "file://$scratch/hourly/report.html" 2>/dev/null
echo "docs/html_report.png written"
