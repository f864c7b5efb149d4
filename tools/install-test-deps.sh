#!/usr/bin/env bash
# What make test needs, from Debian's packages: the build tools, GoogleTest,
# and every program the tests drive. As root, installs with apt-get what is
# missing (after one apt-get update); otherwise prints the apt-get line that
# would and exits with 1. Nothing missing: exits with 0 and says nothing.
# make test runs this first, and CI runs make test.
set -euo pipefail

missing=()
# The builds.
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v make >/dev/null 2>&1 || missing+=(make)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
# NetCDF: netCDF-C to read it, and ncgen for the tests to write it.
[ -f /usr/include/netcdf.h ] || missing+=(libnetcdf-dev)
command -v ncgen >/dev/null 2>&1 || missing+=(netcdf-bin)
# The tests of the many-runs recipes: GNU parallel, and a one-node Slurm
# (munge for its authentication; ss and python3 to find and check its ports).
command -v parallel >/dev/null 2>&1 || missing+=(parallel)
command -v slurmctld >/dev/null 2>&1 || missing+=(slurm-wlm)
command -v munged >/dev/null 2>&1 || missing+=(munge)
command -v ss >/dev/null 2>&1 || missing+=(iproute2)
# The man page's test (man-db, which renders with groff) and the Debian
# package's (dpkg-shlibdeps finds the package's dependencies, lintian checks
# the package, readelf that the tool in it is stripped).
command -v man >/dev/null 2>&1 || missing+=(man-db)
command -v dpkg-shlibdeps >/dev/null 2>&1 || missing+=(dpkg-dev)
command -v lintian >/dev/null 2>&1 || missing+=(lintian)
command -v readelf >/dev/null 2>&1 || missing+=(binutils)
# The fuzzers: clang and its libFuzzer runtime.
command -v clang++ >/dev/null 2>&1 || missing+=(clang)
compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a' >/dev/null ||
  missing+=(libclang-rt-dev)
# The HTML report's tests: an XML parser, a real browser, python3 for the
# screenshot's pixel statistics, and poppler-utils for the printed pages
# (pdftoppm, pdftotext).
command -v xmllint >/dev/null 2>&1 || missing+=(libxml2-utils)
[ -x /usr/bin/chromium ] || missing+=(chromium)
[ -x /usr/bin/pdftoppm ] && [ -x /usr/bin/pdftotext ] || missing+=(poppler-utils)
[ -x /usr/bin/python3 ] || missing+=(python3)
# The Python module and its test: pybind11 (its headers and CMake config),
# the interpreter's headers, and numpy for Debian's python3.
[ -f /usr/lib/cmake/pybind11/pybind11Config.cmake ] || missing+=(pybind11-dev)
[ -d /usr/lib/python3/dist-packages/pybind11 ] || missing+=(python3-pybind11)
compgen -G '/usr/include/python3*/Python.h' >/dev/null || missing+=(python3-dev)
[ -d /usr/lib/python3/dist-packages/numpy ] || missing+=(python3-numpy)
# The README's calibration in process runs scipy's optimiser.
[ -d /usr/lib/python3/dist-packages/scipy ] || missing+=(python3-scipy)

[ ${#missing[@]} -gt 0 ] || exit 0
if [ "$(id -u)" != 0 ]; then
  echo "$0: the tests need these Debian packages; as root, run:" >&2
  echo "apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "$0: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
