#!/usr/bin/env bash
# The Debian package of the release build: cpack -G DEB makes it with the
# tool (stripped), the man page (compressed), the completion, a copyright
# file and a changelog and nothing else, of the tool's version (the
# changelog's too), recommending bash-completion; lintian finds no error in it
# (its warnings are shown); dpkg installs it into a scratch root whose
# package database holds only what the package depends on, taken from this
# machine's; the installed tool runs as the built one; dpkg removes every
# file again.
#
#   debian_package_test.sh VETRA SOURCE_DIR BUILD_DIR
set -uo pipefail
vetra=$1
source_dir=$2
build_dir=$3

for tool in cpack dpkg dpkg-deb dpkg-query lintian readelf zcat; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "FAIL: $tool is not on the PATH (Debian packages cmake, dpkg, lintian, binutils" \
      "and gzip; tools/install-test-deps.sh installs them)"
    exit 1
  fi
done
scratch=$(mktemp -d)
# cpack's install writes install_manifest.txt into the build: put back what
# was there.
manifest=$build_dir/install_manifest.txt
[ -e "$manifest" ] && cp -p "$manifest" "$scratch/install_manifest.txt"
restore() {
  if [ -e "$scratch/install_manifest.txt" ]; then
    cp -p "$scratch/install_manifest.txt" "$manifest"
  else
    rm -f "$manifest"
  fi
  rm -rf "$scratch"
}
trap restore EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
finish() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures failures"
    exit 1
  fi
  echo "$1"
  exit 0
}

(cd "$build_dir" && cpack -G DEB -B "$scratch/package" --config CPackConfig.cmake) \
  >"$scratch/cpack.out" 2>&1 || {
  fail "cpack -G DEB exits with $?:"
  cat "$scratch/cpack.out"
  finish ""
}
version=$("$vetra" --version | awk '{ print $2 }')
deb=$(ls "$scratch/package"/*.deb 2>/dev/null)
[ "$(echo "$deb" | wc -w)" = 1 ] || {
  fail "cpack made '$deb', not one package"
  finish ""
}
[ "$(basename "$deb")" = "vetra_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "the package is named $(basename "$deb")"

# Its fields and its files.
[ "$(dpkg-deb -f "$deb" Package)" = vetra ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
  fail "Version: $(dpkg-deb -f "$deb" Version), the tool says $version"
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
  *libc6*) ;;
  *) fail "Depends: '$depends' without libc6" ;;
esac
[ "$(dpkg-deb -f "$deb" Recommends)" = bash-completion ] ||
  fail "Recommends: '$(dpkg-deb -f "$deb" Recommends)', not bash-completion"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort | tr '\n' ' ')
expected="./usr/bin/vetra ./usr/share/bash-completion/completions/vetra"
expected+=" ./usr/share/doc/vetra/changelog.gz ./usr/share/doc/vetra/copyright"
expected+=" ./usr/share/man/man1/vetra.1.gz "
[ "$files" = "$expected" ] || fail "the package holds $files"

# Debian's checks of a package: no error. Its warnings are said at the end.
# (lintian warns that it runs as root, on standard error.)
lintian "$deb" >"$scratch/lintian.out" 2>"$scratch/lintian.err"
status=$?
errors=$(grep '^E: ' "$scratch/lintian.out")
[ -z "$errors" ] || fail "lintian: $errors"
[ -n "$errors" ] || [ "$status" = 0 ] ||
  fail "lintian exits with $status: $(cat "$scratch/lintian.out" "$scratch/lintian.err")"
lintian_warnings=$(sed -n 's/^W: //p' "$scratch/lintian.out" | tr '\n' ';')

# A scratch root and a package database holding the packages it depends on,
# as this machine has them.
root=$scratch/root
admin=$scratch/admin
mkdir -p "$root" "$admin/info" "$admin/updates" "$admin/triggers"
: >"$admin/status"
: >"$admin/available"
for dependency in $(echo "$depends" | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/:any//' | tr -d ' '); do
  if ! dpkg-query -s "$dependency" >>"$admin/status" 2>/dev/null; then
    fail "this machine lacks $dependency, which the package depends on"
    continue
  fi
  echo >>"$admin/status"
  : >"$admin/info/$(dpkg-query -W -f='${binary:Package}' "$dependency").list"
done
dpkg_in_root() {
  dpkg --instdir="$root" --admindir="$admin" --log="$scratch/dpkg.log" --force-not-root "$@"
}
dpkg_in_root -i "$deb" >"$scratch/dpkg.out" 2>&1 || {
  fail "dpkg -i exits with $?:"
  cat "$scratch/dpkg.out"
  finish ""
}
grep -qi "warning\|error" "$scratch/dpkg.out" && fail "dpkg -i says: $(cat "$scratch/dpkg.out")"
[ "$(dpkg-query --admindir="$admin" -W -f='${Status}' vetra)" = "install ok installed" ] ||
  fail "dpkg does not hold vetra installed"

installed=$root/usr/bin/vetra
installed_version=$("$installed" --version 2>&1)
[ "$installed_version" = "$("$vetra" --version)" ] ||
  fail "the installed vetra --version says '$installed_version'"
zcat "$root/usr/share/man/man1/vetra.1.gz" 2>/dev/null | cmp -s - "$source_dir/man/vetra.1" ||
  fail "the installed man page is not man/vetra.1 compressed"
cmp -s "$root/usr/share/bash-completion/completions/vetra" "$source_dir/completion/vetra.bash" ||
  fail "the installed completion is not completion/vetra.bash"
warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/vetra.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the installed man page: $warnings"

cmp -s "$root/usr/share/doc/vetra/copyright" "$source_dir/packaging/copyright" ||
  fail "the installed copyright file is not packaging/copyright"
changelog_version=$(zcat "$root/usr/share/doc/vetra/changelog.gz" 2>/dev/null |
  sed -n '1s/^vetra (\([^)]*\)) .*/\1/p')
[ "$changelog_version" = "$version" ] ||
  fail "the changelog's last entry is of version '$changelog_version', not $version"
readelf -S "$root/usr/bin/vetra" | grep -q '\.symtab' && fail "the installed vetra is not stripped"

# The installed (stripped) tool writes what the built one writes.
for who in built installed; do
  cp -r "$source_dir/examples/hourly" "$scratch/$who"
done
SOURCE_DATE_EPOCH=1331111103 "$vetra" -C "$scratch/built" -yq --csv vetra_stats.csv 2>/dev/null ||
  fail "the built vetra fails on examples/hourly"
SOURCE_DATE_EPOCH=1331111103 "$installed" -C "$scratch/installed" -yq --csv vetra_stats.csv \
  2>/dev/null || fail "the installed vetra fails on examples/hourly"
diff -r "$scratch/built" "$scratch/installed" >/dev/null ||
  fail "the installed vetra writes other files than the built one"

dpkg_in_root -r vetra >"$scratch/dpkg.out" 2>&1 || fail "dpkg -r exits with $?: $(cat "$scratch/dpkg.out")"
left=$(cd "$root" && find . -type f)
[ -z "$left" ] || fail "dpkg -r leaves $left"

finish "Debian package: $(basename "$deb") (Depends: $depends) installed, run and removed; lintian: no error, warnings: ${lintian_warnings:-none}"
