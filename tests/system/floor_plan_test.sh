#!/usr/bin/env bash
# The floor plan: the folders of src/ are the stages of the pipeline, each on
# a floor of its own, and a file includes only headers of its own folder or
# of a folder on a floor below. The floors are those of the build
# (VETRA_FLOORS in CMakeLists.txt, where a new folder is given its floor),
# with the Python module on top.
#
#   floor_plan_test.sh VETRA SOURCE_DIR
set -uo pipefail
source_dir=$2

# From the ground up, as the build has them.
read -r -a floors < <(sed -n '/^set(VETRA_FLOORS/,/)/p' "$source_dir/CMakeLists.txt" |
  sed 's/^set(VETRA_FLOORS//' | tr -d ')' | tr -s ' \n' ' ')
[ "${#floors[@]}" -gt 5 ] || {
  echo "FAIL: no floors found in CMakeLists.txt's VETRA_FLOORS"
  exit 1
}
floors+=(python)

floor_of() {
  local k
  for k in "${!floors[@]}"; do
    if [ "${floors[$k]}" = "$1" ]; then
      echo "$k"
      return
    fi
  done
  echo -1
}

failures=0
for folder in "$source_dir"/src/*/; do
  name=$(basename "$folder")
  own=$(floor_of "$name")
  if [ "$own" -lt 0 ]; then
    echo "FAIL: src/$name has no floor in the floor plan"
    failures=$((failures + 1))
    continue
  fi
  while IFS=: read -r file included; do
    other=${included%%/*}
    [ "$other" = "$name" ] && continue
    below=$(floor_of "$other")
    if [ "$below" -lt 0 ] || [ "$below" -ge "$own" ]; then
      echo "FAIL: ${file#"$source_dir"/} includes $included, which is not on a floor below $name"
      failures=$((failures + 1))
    fi
  done < <(grep -oE '^#include "[a-z_]+/[^"]+"' -r "$folder" | sed -E 's/#include "([^"]+)"/\1/')
done
[ "$failures" = 0 ] || {
  echo "$failures failures"
  exit 1
}
echo "floor plan: every include points down"
