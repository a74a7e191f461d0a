#!/usr/bin/env bash
# Corvane's start-up against kst2-sim pacing its replies like a 9600-baud 8E1 cable, RUNS times
# (default 5): process start -> main window shown -> first poll request on the line, each beside
# what decides it by design:
#   the timers: the connect timer (set as the main window is made) ticks every connectPeriodMs,
#     the ninth good firmware read takes the scale, serial number and stoich factor, then the
#     poll timer waits pollPeriodMs (9 x 200 + 200 = 2000 ms);
#   the line time on that path: the ninth tick's three exchanges and the first poll's silence
#     (characters of 11 bits at 9600 baud, a frame silence of 5 ms before each request);
#     the line time of all start-up exchanges is shown beside it.
# Target: Corvane adds at most 50 ms beyond the timers and that line time.
#   bench/corvane_startup.sh [RUNS]
# Everything is observed from outside: the start is taken as the launcher execs corvane; the
# window is shown when the X server reports the MapNotify of the main window (xev on the root
# window; the window is checked by its title with xdotool); the request is on the line when
# kst2-sim's trace says its first byte came (its trace times, relative to its own start, are
# put on the wall clock by the earliest arrival of its reply lines). Needs Xvfb, xev, xdotool.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
bin=${CORVANE_BUILD:-build}/bin
corvane=${CORVANE_BIN:-$bin/corvane}
[ -x "$corvane" ] && [ -x $bin/kst2-sim ] || { echo "build first (cmake --build ${CORVANE_BUILD:-build})"; exit 1; }
for tool in Xvfb xev xdotool; do
  command -v $tool >/dev/null || { echo "corvane_startup: needs $tool (window shown is read off an X display)"; exit 1; }
done

connectMs=$(grep -oP 'connectPeriodMs = \K[0-9]+' shell/shell_state.h)
pollMs=$(grep -oP 'pollPeriodMs = \K[0-9]+' shell/shell_state.h)
reads=$(grep -oP 'requiredFirmwareReads = \K[0-9]+' shell/connection.cpp)
timersMs=$((reads * connectMs + pollMs))

work=$(mktemp -d)
stop() {
  for pid in ${app:-} ${xevPid:-} ${sim:-} ${xvfb:-}; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop EXIT
export XDG_DATA_HOME="$work"
mkdir -p "$work/NRD_KST/ports"

# Each line as it comes, after the wall-clock time it came.
stamp() { while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done; }

$bin/kst2-sim --engine running --baud-pacing --trace --link "$work/NRD_KST/ports/COM1" \
    > "$work/sim.out" 2> >(stamp > "$work/sim.trace") &
sim=$!
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done

# A display of its own: the server picks a free number.
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3> "$work/display" > /dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(cat "$work/display")
DISPLAY=$display stdbuf -oL xev -root -event substructure > >(stamp > "$work/xev.out") 2>&1 &
xevPid=$!
sleep 0.5

echo "corvane start-up on an X display against kst2-sim --baud-pacing, $runs runs"
echo "  timers: $reads x ${connectMs} ms + ${pollMs} ms = ${timersMs} ms"
shownAll=""
addedAll=""
for run in $(seq "$runs"); do
  simMark=$(wc -l < "$work/sim.trace")
  xevMark=$(wc -l < "$work/xev.out")
  trace="$work/run$run.trace"
  (
    export DISPLAY=$display QT_QPA_PLATFORM=xcb
    printf '%s\n' "$EPOCHREALTIME" > "$work/start"
    exec "$corvane" --trace "$trace"
  ) > "$work/corvane.log" 2>&1 &
  app=$!
  for _ in $(seq 100); do
    awk -v m="$simMark" 'NR > m && / rx 01 03 00 0B 00 0A / { found = 1; exit } END { exit !found }' \
        "$work/sim.trace" && break
    sleep 0.2
  done
  id=$(DISPLAY=$display xdotool search --name '^KST2 Corvane' 2>/dev/null | head -1 || true)
  kill -TERM "$app"
  wait "$app" 2>/dev/null || true
  app=

  start=$(cat "$work/start")
  shown=$(awk -v m="$xevMark" -v id="$(printf '0x%x' "${id:-0}")" '
    NR <= m { next }
    /MapNotify event/ { at = $1; next }
    at != "" && index($0, "window " id ",") { print at; exit }
    { at = "" }' "$work/xev.out")
  # The sim's clock on the wall clock: a reply line is printed as its last byte goes, so the
  # smallest (arrival - trace time) is the offset, short of the pipe's delay.
  onLine=$(awk -v m="$simMark" '
    NR <= m { next }
    $3 == "tx" { offset = (offset == "" || $1 - $2 < offset) ? $1 - $2 : offset }
    $3 == "rx" && $4 $5 $6 $7 $8 $9 == "0103000B000A" && first == "" { first = $2 }
    END { if (first != "" && offset != "") printf "%.6f\n", offset + first }' "$work/sim.trace")
  # From Corvane's trace: frames before the first poll; the ninth tick's exchanges are those
  # from the last firmware read on.
  read -r allLine pathLine < <(awk '
    function bytes(   n, i) { n = 0; for (i = 3; i <= NF && $i != "|"; ++i) ++n; return n }
    $3 == "01" && $4 == "03" && $5 == "00" && $6 == "0B" && $7 == "00" && $8 == "0A" { poll = 1 }
    poll { next }
    $2 == "TX" && $0 ~ /mode text/ { all += bytes() * 10 / 19200 * 1000; next }
    $2 == "TX" { n = bytes() * 11 / 9600 * 1000 + 5; all += n; if ($0 ~ /read 28\.\.29/) path = 0; path += n; next }
    $2 == "RX" { n = bytes() * 11 / 9600 * 1000; all += n; path += n }
    END { printf "%.1f %.1f\n", all, path + 5 }' "$trace")

  if [ -z "$shown" ] || [ -z "$onLine" ]; then
    echo "  run $run: no window or no poll seen (see $work)"; trap - EXIT; exit 1
  fi
  result=$(awk -v s="$start" -v w="$shown" -v p="$onLine" -v t="$timersMs" -v path="$pathLine" -v all="$allLine" 'BEGIN {
    shownMs = (w - s) * 1000; pollMs = (p - s) * 1000; added = pollMs - t - path;
    printf "%.1f %.1f %.1f %.1f %.1f\n", shownMs, pollMs, path, all, added }')
  read -r shownMs pollAt pathMs allMs addedMs <<< "$result"
  printf "  run %d: window shown %6.1f ms, first poll on the line %7.1f ms = timers %d + line time %.1f (of all start-up exchanges' %.1f) + Corvane %.1f ms\n" \
      "$run" "$shownMs" "$pollAt" "$timersMs" "$pathMs" "$allMs" "$addedMs"
  shownAll="$shownAll $shownMs"
  addedAll="$addedAll $addedMs"
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
shownMedian=$(echo "$shownAll" | median)
addedMedian=$(echo "$addedAll" | median)
awk -v w="$shownMedian" -v a="$addedMedian" 'BEGIN {
  printf "median: window shown %.1f ms; Corvane adds %.1f ms beyond the timers and the line (target <= 50 ms): %s\n",
         w, a, a <= 50 ? "met" : "MISSED" }'
