#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for a
# bounded time, all at once: first its regression cases, then fuzzing from
# the seed corpus. Fails on any finding; a finding's input is left in
# $BUILD/fuzz/findings/.
#
#   FUZZ_SECONDS   time per target (default 60); 0 skips the fuzzing
#   BUILD          build root (default build); the fuzz build is $BUILD/fuzz
#   JOBS           build parallelism
set -euo pipefail

FUZZ_SECONDS=${FUZZ_SECONDS:-60}
if [ "$FUZZ_SECONDS" = 0 ]; then
  echo "fuzz: skipped (FUZZ_SECONDS=0)"
  exit 0
fi

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
out="$build/fuzz"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found (install clang and libclang-rt-14-dev, or set FUZZ_SECONDS=0)" >&2
  exit 1
fi

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f "$out/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$out" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DVETRA_FUZZ=ON -DVETRA_TESTS=OFF -DVETRA_BENCH=OFF
fi
cmake --build "$out" -j "$jobs" --target free_form_reader_fuzz run_fuzz options_run_fuzz

# Leaks are findings too; a run that stops the process is not expected.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

targets=(free_form_reader run options_run)

# One target: its regression cases, then the fuzzing. Writes its summary
# line to $out/$target.summary; fails on a finding.
fuzz_target() {
  local target=$1
  local binary="$out/tests/fuzz/${target}_fuzz"
  local seeds="$root/tests/fuzz/corpus/$target"
  local regressions="$root/tests/fuzz/regressions/$target"
  local corpus="$out/corpus/$target"
  local findings="$out/findings/$target"
  local log="$out/$target.log"
  local summary="$out/$target.summary"
  mkdir -p "$corpus" "$findings"

  local cases=()
  if [ -d "$regressions" ]; then
    while IFS= read -r -d '' file; do cases+=("$file"); done \
      < <(find "$regressions" -type f ! -name '*.md' -print0 | sort -z)
  fi
  if [ ${#cases[@]} -gt 0 ]; then
    echo "fuzz: $target: ${#cases[@]} regression cases"
    if ! "$binary" -runs=1 "${cases[@]}" >"$out/$target.regressions.log" 2>&1; then
      echo "fuzz: $target: a regression case fails, see $out/$target.regressions.log" >&2
      tail -n 40 "$out/$target.regressions.log" >&2
      echo "$target: a regression case fails" >"$summary"
      return 1
    fi
  fi

  # Inputs of a few kilobytes, but for runs given options: the resampling of
  # --uncertainty needs ten years of daily points, some 22 KB.
  local max_len=4096
  [ "$target" = options_run ] && max_len=24576

  echo "fuzz: $target: fuzzing for ${FUZZ_SECONDS}s"
  if "$binary" -max_total_time="$FUZZ_SECONDS" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds" >"$log" 2>&1; then
    local runs rate
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    echo "$target: ${runs:-?} executions (${rate:-?} a second), no finding" >"$summary"
  else
    echo "fuzz: $target: FINDING, see $log and $findings/" >&2
    grep -E 'ERROR|fault|runtime error|SUMMARY|Test unit written' "$log" | head -n 20 >&2 || true
    echo "$target: FINDING" >"$summary"
    return 1
  fi
}

pids=()
for target in "${targets[@]}"; do
  rm -f "$out/$target.summary"
  fuzz_target "$target" &
  pids+=($!)
done
status=0
passed=0
failed=0
for k in "${!targets[@]}"; do
  if wait "${pids[$k]}"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    status=1
  fi
done

for target in "${targets[@]}"; do
  echo "fuzz: $(cat "$out/$target.summary" 2>/dev/null || echo "$target: no summary")"
done
echo "fuzz: $passed passed, $failed failed"
exit $status
