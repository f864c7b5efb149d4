#!/usr/bin/env bash
# The bash completion, in an interactive bash as a user has it: the
# completion is registered for vetra; the options it offers are exactly those
# of vetra --help; directories follow -C, files --csv and --html, in each way
# of writing them; nothing follows --.
#
#   completion_test.sh VETRA SOURCE_DIR
set -uo pipefail
vetra=$1
completion=$(cd "$2" && pwd)/completion/vetra.bash

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/run/runs/r1" "$scratch/run/with space"
touch "$scratch/run/a.csv" "$scratch/run/b.html" "$scratch/run/runs/r1/x.csv"

options=$("$vetra" --help | sed -n 's/^ \{2,\}\(-[^ ].*\)$/\1/p' | sed 's/  .*//' |
  grep -oE -- '--?[A-Za-z][A-Za-z-]*' | sort | tr '\n' ' ')

# The words of the command line, the last one the word being completed, and
# the words the completion offers for it, sorted ("" for none).
cases=$(cat <<CASES
vetra ''|$options
vetra -|$options
vetra --|$(echo "$options" | tr ' ' '\n' | grep -- '^--' | tr '\n' ' ')
vetra --c|--csv
vetra --d|--directory
vetra --h|--help --html --hyq
vetra -y -q ''|$options
vetra -C ''|runs with space
vetra -C r|runs
vetra -C runs/|runs/r1
vetra -yC ''|runs with space
vetra -Cruns ''|$options
vetra --directory ''|runs with space
vetra --directory = w|with space
vetra --directory=w|--directory=with space
vetra --csv ''|a.csv b.html runs with space
vetra --csv a|a.csv
vetra --csv runs/r1/|runs/r1/x.csv
vetra --html = b|b.html
vetra --html = ''|a.csv b.html runs with space
vetra --csv=a|--csv=a.csv
vetra -q --html ''|a.csv b.html runs with space
vetra --csv a.csv ''|$options
vetra -- ''|
vetra -- -C ''|
CASES
)

cd "$scratch/run" || exit 1
# bash -i reads no startup file here (--norc), so only this completion is
# defined; its complaints about job control without a terminal go to a file.
got=$(bash --norc --noprofile -i 2>"$scratch/stderr" <<SHELL
source '$completion'
complete -p vetra
while IFS='|' read -r words expected; do
  eval "COMP_WORDS=(\$words)"
  COMP_CWORD=\$((\${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _vetra
  printf '%s|%s\n' "\$words" "\$(printf '%s\n' "\${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ *\$//')"
done <<'END'
$cases
END
SHELL
)

failures=0
registration=$(echo "$got" | head -1)
if [ "$registration" != "complete -F _vetra vetra" ]; then
  echo "FAIL: complete -p vetra says '$registration'"
  failures=$((failures + 1))
fi
results=$(echo "$got" | tail -n +2)
count=0
while IFS='|' read -r words expected; do
  count=$((count + 1))
  expected=$(echo "$expected" | sed 's/ *$//')
  line=$(echo "$results" | sed -n "${count}p")
  if [ "$line" != "$words|$expected" ]; then
    echo "FAIL: $words: offers '${line#*|}', expected '$expected'"
    failures=$((failures + 1))
  fi
done <<<"$cases"
if [ "$(echo "$results" | wc -l)" != "$count" ]; then
  echo "FAIL: $(echo "$results" | wc -l) results for $count cases; bash said:"
  cat "$scratch/stderr"
  failures=$((failures + 1))
fi
if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "completion: $count cases"
