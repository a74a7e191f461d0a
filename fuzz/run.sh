#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs them for a bounded time, shared equally.
#   fuzz/run.sh [SECONDS]   (default 60 in all)
set -euo pipefail
seconds=${1:-60}
targets=(reply log_page)
share=$(( seconds / ${#targets[@]} > 0 ? seconds / ${#targets[@]} : 1 ))
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset fuzz -G Ninja >/dev/null
cmake --build build-fuzz -j2 --target "${targets[@]/%/_fuzzer}"
for target in "${targets[@]}"; do
  work="$root/build-fuzz/corpus-$target"
  mkdir -p "$work"
  echo "fuzzing $target for ${share}s"
  "$root/build-fuzz/bin/${target}_fuzzer" -max_total_time="$share" -print_final_stats=1 \
      "$work" "$root/fuzz/corpus/$target" 2>&1 | tail -n 12
done
