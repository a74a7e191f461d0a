#!/usr/bin/env bash
# Corvane's CPU on X beside the least a Qt program repainting at the same pace costs. At
# 1920x1080 and at 1280x720 the reference app (bench_reference_app: a window filled with a
# colour and written on, whole, five times a second) and Corvane polling kst2-sim (five polls
# a second) each run alone on a fresh Xvfb for the same time; each one's CPU is counted with the
# X server's over that time, since what a program sends the X server is paid for there.
#   bench/cpu_vs_reference.sh [SECONDS]   (default 60 per run, four runs)
# Bounds: (Corvane + X) / (reference + X) <= 1.0 at both sizes; Corvane's peak resident memory
# at 1920x1080 <= 60 MB. PERF_SECONDS=20 adds where Corvane's time goes at 1920x1080 (perf).
# Runs what build/ holds (BENCH_BUILD: another build directory), building it first.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${BENCH_BUILD:-build}
command -v Xvfb >/dev/null || { echo "needs Xvfb"; exit 1; }
cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-2}" --target bench_reference_app corvane kst2-sim >/dev/null
export CORVANE_BIN=${CORVANE_BIN:-$build/bin/corvane}
ticks=$(getconf CLK_TCK)
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

cpuTicks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# CPU ticks of a program and of the X server over the run, and the wall time:
# "program x wall" into the file given.
measure() {
  local program=$1 x=$2 into=$3 p0 x0 t0 p1 x1 t1
  p0=$(cpuTicks "$program"); x0=$(cpuTicks "$x"); t0=$(date +%s.%N)
  sleep "$seconds"
  p1=$(cpuTicks "$program"); x1=$(cpuTicks "$x"); t1=$(date +%s.%N)
  echo "$((p1 - p0)) $((x1 - x0)) $(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" > "$into"
}

freeDisplay() {
  local number
  while :; do
    number=$((200 + RANDOM % 100))
    [ -e "/tmp/.X$number-lock" ] || { echo ":$number"; return; }
  done
}

runReference() {
  local screen=$1 into=$2 display xvfb reference
  display=$(freeDisplay)
  Xvfb "$display" -screen 0 "${screen}x24" -nolisten tcp > /dev/null 2>&1 &
  xvfb=$!
  sleep 1
  DISPLAY=$display QT_QPA_PLATFORM=xcb "$build/bin/bench_reference_app" "$screen" > /dev/null 2>&1 &
  reference=$!
  sleep 3 # shown, then ticking
  measure "$reference" "$xvfb" "$into"
  kill "$reference" "$xvfb" 2>/dev/null || true
  wait "$reference" "$xvfb" 2>/dev/null || true
}

runCorvane() {
  local into=$1 profile=${2:-}
  (
    set -- # a plain controller
    source bench/corvane_on_sim.sh
    [ -n "${xvfb:-}" ] || { echo "no X display"; exit 1; }
    sleep 5 # start-up: firmware reads, the window given the screen, then polling
    measure "$app" "$xvfb" "$into"
    awk '/VmHWM/ {print $2}' "/proc/$app/status" > "$into.peak"
    if [ -n "$profile" ]; then
      perf record -q -g -p "$app" -o "$work/perf.data" -- sleep "$profile" > /dev/null 2>&1
      perf report -i "$work/perf.data" --stdio --no-children --sort dso,symbol 2> /dev/null |
        awk '/^ +[0-9.]+%/ && ++shown <= 25 { sub(/[ \t]+-[ \t]+-[ \t]*$/, ""); sub(/[ \t]+$/, ""); print }' > "$into.perf"
    fi
  )
}

report() {
  local screen=$1 reference=$2 corvane=$3
  read -r rp rx rw < "$reference"
  read -r cp cx cw < "$corvane"
  awk -v s="$screen" -v rp="$rp" -v rx="$rx" -v rw="$rw" -v cp="$cp" -v cx="$cx" -v cw="$cw" -v t="$ticks" 'BEGIN {
    ref = (rp + rx) / t / rw; cor = (cp + cx) / t / cw;
    printf "%s, %.0f s each: reference %.2f %% + X %.2f %% of a core; corvane %.2f %% + X %.2f %%\n",
           s, rw, 100 * rp / t / rw, 100 * rx / t / rw, 100 * cp / t / cw, 100 * cx / t / cw;
    if (ref <= 0) { print "  the reference used no measurable CPU: no ratio"; exit }
    ratio = cor / ref;
    printf "  (corvane + X) / (reference + X) = %.2f (bound <= 1.0): %s\n", ratio, ratio <= 1.0 ? "met" : "MISSED";
  }'
}

for screen in 1920x1080 1280x720; do
  runReference "$screen" "$results/reference-$screen"
  profile=""
  [ "$screen" = 1920x1080 ] && command -v perf > /dev/null && profile=${PERF_SECONDS:-}
  screen=$screen runCorvane "$results/corvane-$screen" "$profile"
  report "$screen" "$results/reference-$screen" "$results/corvane-$screen"
done
awk '{ printf "corvane peak resident at 1920x1080: %.1f MB (bound <= 60 MB): %s\n", $1 / 1024,
       $1 <= 60 * 1024 ? "met" : "MISSED" }' "$results/corvane-1920x1080.peak"
if [ -s "$results/corvane-1920x1080.perf" ]; then
  echo "where corvane's time goes at 1920x1080 (perf, ${PERF_SECONDS} s, self time):"
  cat "$results/corvane-1920x1080.perf"
fi
