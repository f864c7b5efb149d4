#!/usr/bin/env bash
# The man page: man-db renders it at 80 columns without a warning; it has the
# classic sections; its OPTIONS are exactly the options of vetra --help; it
# names every file of the table of files of docs/running.md of files and every environment
# variable docs/running.md describes, and so does --help; its version is the
# tool's.
#
#   man_page_test.sh VETRA SOURCE_DIR
set -uo pipefail
vetra=$1
source_dir=$2
page=$source_dir/man/vetra.1
readme=$source_dir/docs/running.md

if ! command -v man >/dev/null 2>&1; then
  echo "FAIL: man is not on the PATH (Debian package man-db; tools/install-test-deps.sh installs it)"
  exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$scratch/page" 2>"$scratch/warnings"
status=$?
[ "$status" = 0 ] || fail "man -l exits with $status"
[ -s "$scratch/warnings" ] && fail "man --warnings: $(cat "$scratch/warnings")"
[ -s "$scratch/page" ] || fail "man -l renders nothing"

# The sections, in their classic order.
expected="NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT EXIT STATUS EXAMPLES"
sections=$(grep -E '^[A-Z][A-Z ]+$' "$scratch/page" | tr '\n' ' ')
case " $sections" in
  *" NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT EXIT STATUS EXAMPLES "*) ;;
  *) fail "sections are '$sections', not '$expected' in this order" ;;
esac

# The lines of one rendered section.
section() {
  awk -v name="$1" '/^[A-Z][A-Z ]+$/ { inside = ($0 == name); next } inside' "$scratch/page"
}

# Every option of the option column of --help, and every option the OPTIONS
# section describes (its tag lines, indented 7 blanks).
"$vetra" --help >"$scratch/help" || fail "vetra --help exits with $?"
sed -n 's/^ \{2,\}\(-[^ ].*\)$/\1/p' "$scratch/help" | sed 's/  .*//' |
  grep -oE -- '--?[A-Za-z][A-Za-z-]*' | sort -u >"$scratch/help_options"
section OPTIONS | grep -E '^ {7}-' | grep -oE -- '(^|[ ,])--?[A-Za-z][A-Za-z-]*' |
  tr -d ' ,' | sort -u >"$scratch/man_options"
[ "$(wc -l <"$scratch/help_options")" -ge 9 ] || fail "too few options read from --help"
missing=$(comm -23 "$scratch/help_options" "$scratch/man_options" | tr '\n' ' ')
[ -z "$missing" ] || fail "options of --help missing from OPTIONS: $missing"
extra=$(comm -13 "$scratch/help_options" "$scratch/man_options" | tr '\n' ' ')
[ -z "$extra" ] || fail "OPTIONS describes options --help does not have: $extra"

# The files of the table of files of docs/running.md, each a tag of FILES; the environment
# variables docs/running.md describes, each a tag of ENVIRONMENT.
files=$(awk '/^## Files/ { inside = 1; next } /^## / { inside = 0 } inside' "$readme" |
  sed -n 's/^| `\([A-Za-z_.]*\)` |.*/\1/p')
[ "$(echo "$files" | wc -w)" -ge 6 ] || fail "too few files read from docs/running.md: $files"
for file in $files; do
  section FILES | grep -qE "^ {7}$file( |$)" || fail "FILES does not describe $file"
done
variables=$(sed -n 's/^`\([A-Z][A-Z_]*\)`: .*/\1/p' "$readme")
[ "$(echo "$variables" | wc -w)" -ge 2 ] || fail "too few variables read from docs/running.md"
for variable in $variables; do
  section ENVIRONMENT | grep -qE "^ {7}$variable$" || fail "ENVIRONMENT does not describe $variable"
  grep -qE "^  $variable=" "$scratch/help" || fail "--help does not name $variable"
done

# The version in the title line is the tool's.
version=$("$vetra" --version | awk '{ print $2 }')
title=$(sed -n 's/^\.TH VETRA 1 "[^"]*" "vetra \([^"]*\)".*/\1/p' "$page")
[ "$title" = "$version" ] || fail "the page is of vetra '$title', the tool is $version"

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "man page: $(wc -l <"$scratch/help_options") options, $(echo "$files" | wc -w) files," \
  "$(echo "$variables" | wc -w) variables, no warnings"
