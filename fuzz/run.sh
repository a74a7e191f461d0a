#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time.
#   fuzz/run.sh [SECONDS]   (default 60 per target)
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset fuzz -G Ninja >/dev/null
cmake --build build-fuzz -j2 --target reply_fuzzer
for target in reply; do
  work="$root/build-fuzz/corpus-$target"
  mkdir -p "$work"
  echo "fuzzing $target for ${seconds}s"
  "$root/build-fuzz/bin/${target}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
      "$work" "$root/fuzz/corpus/$target" 2>&1 | tail -n 12
done
