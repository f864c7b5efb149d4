#!/usr/bin/env bash
# The tool as a new user builds and installs it, in a build of its own:
# without GoogleTest (nor Google Benchmark) the build configures with one
# message, make demo builds the tool alone and runs it, make test says what
# to install; make install puts the tool, its man page and its completion
# (and the Python module, where the build has it) under PREFIX, below
# DESTDIR when given, and so does cmake --install --prefix.
#
#   build_and_install_test.sh VETRA SOURCE_DIR
set -uo pipefail
source_dir=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Nothing of a make or an install that runs this test.
unset MAKEFLAGS MFLAGS MAKELEVEL DESTDIR PREFIX CONFIGURE_FLAGS BUILD
build=$scratch/build
# The default prefix in the scratch folder too: an install that ignored
# PREFIX would land there, not in the machine's /usr/local.
default_prefix=$scratch/default-prefix
# Nor netCDF-C: the tool builds without it and says so.
without="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"
without+=" -DVETRA_WITH_NETCDF=OFF"
without+=" -DCMAKE_INSTALL_PREFIX=$default_prefix"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# make demo, on a machine without the test libraries.
make -C "$source_dir" --no-print-directory demo BUILD="$build" CONFIGURE_FLAGS="$without" \
  >"$scratch/demo.out" 2>"$scratch/demo.err"
status=$?
if [ "$status" != 0 ]; then
  fail "make demo exits with $status:"
  cat "$scratch/demo.out" "$scratch/demo.err"
fi
grep -q "^ Normal ending\$\|^Normal ending\$" "$scratch/demo.err" ||
  fail "the demo run does not end normally"
grep -q "NetCDF support (--netcdf) is left out" "$scratch/demo.out" ||
  fail "the configure of a build without netCDF-C does not say that --netcdf is left out"
grep -q " Mean Nash   =" "$build/demo/vetra.txt" 2>/dev/null ||
  fail "the demo wrote no vetra.txt with its means"
messages=$(grep -ci "^-- .*\(googletest\|gtest\)" "$scratch/demo.out")
[ "$messages" = 1 ] || fail "$messages messages of the configure name GoogleTest, not one"
grep -q "GoogleTest not found: the tests are left out (Debian package libgtest-dev)" \
  "$scratch/demo.out" || fail "no message that the tests are left out"
[ -x "$build/release/vetra" ] || fail "make demo built no vetra"
for target in vetra_tests make_run_dir vetra_bench libvetra_write_faults.so; do
  [ -e "$build/release/$target" ] && fail "make demo built $target"
done

# Without pybind11, the configure says once that the module is left out.
cmake -S "$source_dir" -B "$scratch/without-pybind11" $without -DCMAKE_DISABLE_FIND_PACKAGE_pybind11=ON \
  >"$scratch/configure.out" 2>&1 || fail "the configure without pybind11 exits with $?"
messages=$(grep -c "^-- .*Python module" "$scratch/configure.out")
[ "$messages" = 1 ] || fail "$messages messages of the configure without pybind11 name the module"
grep -q "^-- pybind11 or Python 3 not found: the Python module is left out" "$scratch/configure.out" ||
  fail "no message that the Python module is left out"

# make test on that build says what is missing (the machine taken as it is:
# nothing installed from a test).
make -C "$source_dir" --no-print-directory test BUILD="$build" CONFIGURE_FLAGS="$without" \
  FUZZ_SECONDS=0 INSTALL_DEPS=no >"$scratch/test.out" 2>"$scratch/test.err"
status=$?
[ "$status" != 0 ] || fail "make test without GoogleTest exits with 0"
grep -q "the tests need GoogleTest.*apt-get install libgtest-dev" "$scratch/test.err" ||
  fail "make test does not say to install GoogleTest: $(cat "$scratch/test.err")"

# The files of an install under a prefix, byte for byte those of the tree.
check_install() {
  local root=$1 what=$2
  if [ ! -x "$root/bin/vetra" ]; then
    fail "$what: no bin/vetra"
  else
    version=$("$root/bin/vetra" --version)
    [ "$version" = "$("$build/release/vetra" --version)" ] ||
      fail "$what: bin/vetra --version says '$version'"
  fi
  cmp -s "$root/share/man/man1/vetra.1" "$source_dir/man/vetra.1" ||
    fail "$what: share/man/man1/vetra.1 is not the man page"
  cmp -s "$root/share/bash-completion/completions/vetra" "$source_dir/completion/vetra.bash" ||
    fail "$what: share/bash-completion/completions/vetra is not the completion"
  # The Python module, where the build has it, importable from the install.
  local files expected="./bin/vetra " module
  module=$(cd "$build/release/python" 2>/dev/null && ls vetra.*.so 2>/dev/null)
  if [ -n "$module" ]; then
    expected+="./lib/python3/dist-packages/$module "
    cmp -s "$root/lib/python3/dist-packages/$module" "$build/release/python/$module" ||
      fail "$what: lib/python3/dist-packages/$module is not the built module"
    PYTHONPATH="$root/lib/python3/dist-packages" /usr/bin/python3 -c \
      'import numpy, vetra; assert vetra.statistics(numpy.ones(3) * 2, numpy.ones(3))["n"][0] == 3' ||
      fail "$what: the installed module does not import"
  fi
  expected+="./share/bash-completion/completions/vetra ./share/man/man1/vetra.1 "
  files=$(cd "$root" && find . -type f | sort | tr '\n' ' ')
  [ "$files" = "$expected" ] || fail "$what: installs $files"
}

# Without root: make install PREFIX=$HOME/.local.
home=$scratch/home
make -C "$source_dir" --no-print-directory install BUILD="$build" PREFIX="$home/.local" \
  >"$scratch/install.out" 2>&1 || fail "make install PREFIX exits with $?: $(cat "$scratch/install.out")"
check_install "$home/.local" "make install PREFIX=\$HOME/.local"
found=$(MANPATH="$home/.local/share/man" man -w vetra 2>&1)
[ "$found" = "$home/.local/share/man/man1/vetra.1" ] || fail "man -w vetra finds '$found'"

# Staged: DESTDIR below the configured prefix and below PREFIX.
make -C "$source_dir" --no-print-directory install BUILD="$build" DESTDIR="$scratch/stage" \
  >"$scratch/install.out" 2>&1 || fail "make install DESTDIR exits with $?: $(cat "$scratch/install.out")"
check_install "$scratch/stage$default_prefix" "make install DESTDIR"
[ "$(ls "$scratch/stage")" = "$(echo "$scratch" | cut -d/ -f2)" ] ||
  fail "make install DESTDIR writes $(ls "$scratch/stage")"
make -C "$source_dir" --no-print-directory install BUILD="$build" DESTDIR="$scratch/stage2" \
  PREFIX=/opt/vetra >"$scratch/install.out" 2>&1 ||
  fail "make install DESTDIR PREFIX exits with $?: $(cat "$scratch/install.out")"
check_install "$scratch/stage2/opt/vetra" "make install DESTDIR PREFIX"

# cmake --install --prefix.
cmake --install "$build/release" --prefix "$scratch/prefix" >"$scratch/install.out" 2>&1 ||
  fail "cmake --install --prefix exits with $?: $(cat "$scratch/install.out")"
check_install "$scratch/prefix" "cmake --install --prefix"

[ -e "$default_prefix" ] && fail "an install wrote to the default prefix: $(cd "$default_prefix" && find .)"

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "build and install: make demo without GoogleTest, make test's message, four installs"
