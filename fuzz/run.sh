#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs them for a bounded time, shared equally.
#   fuzz/run.sh [SECONDS]   (default 60 in all)
# Prints one pass/fail line per target; any crash, sanitizer report (undefined behaviour
# included) or leak fails the target, and a failed target fails the run.
set -euo pipefail
seconds=${1:-60}
targets=(reply log_page settings_file)
share=$(( seconds / ${#targets[@]} > 0 ? seconds / ${#targets[@]} : 1 ))
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset fuzz -G Ninja >/dev/null
mkdir -p build-fuzz
cmake --build build-fuzz -j2 --target "${targets[@]/%/_fuzzer}" ub_canary_fuzzer >build-fuzz/build.log 2>&1 \
  || { tail -n 40 build-fuzz/build.log; echo "fuzz build: FAIL"; exit 1; }

# A UBSan report is only a line on stderr unless it stops the run.
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=abort_on_error=1
failed=0

# The canary's one input overflows a signed int: the run must stop on it with a report.
canary="$root/build-fuzz/ub_canary.input"
printf 'U' >"$canary"
if "$root/build-fuzz/bin/ub_canary_fuzzer" "$canary" >"$root/build-fuzz/ub_canary.log" 2>&1 \
    || ! grep -q "runtime error:" "$root/build-fuzz/ub_canary.log"; then
  failed=1
  echo "fuzz canary: FAIL (undefined behaviour went through without stopping the run)"
else
  echo "fuzz canary: pass (undefined behaviour stops the run)"
fi
for target in "${targets[@]}"; do
  work="$root/build-fuzz/corpus-$target"
  log="$root/build-fuzz/$target.log"
  mkdir -p "$work"
  status=0
  "$root/build-fuzz/bin/${target}_fuzzer" -max_total_time="$share" -print_final_stats=1 \
      "$work" "$root/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$status" -eq 0 ] && ! grep -q "runtime error:\|ERROR: \(Address\|Leak\|Undefined\)Sanitizer" "$log"; then
    echo "fuzz $target: pass (${runs:-?} runs in ${share}s)"
  else
    failed=1
    echo "fuzz $target: FAIL (exit $status); the report, from $log:"
    grep -m 1 -B 2 -A 30 "runtime error:\|ERROR: \|==ERROR\|deadly signal" "$log" || tail -n 40 "$log"
  fi
done
exit "$failed"
