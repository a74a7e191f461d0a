#!/usr/bin/env bash
# Corvane against a kst2-sim with a fault, for a long run: resident memory over the run, CPU
# share, polls a second, and how long SIGTERM takes to end it at the end.
#   bench/corvane_soak.sh SECONDS [kst2-sim options...]
# e.g. bench/corvane_soak.sh 600 --exception 2:62-63
#      bench/corvane_soak.sh 600 --hangup-after 50 --replug-after 3000
# On a virtual X display a technician answers each message box and presses F12 (Disconnect,
# Connect) every 5 s, so that the fault is met again and again. Targets: memory flat (the end
# within 1 MB of the first sample after start-up), <= 2 % of one core, SIGTERM ends it within
# 2 s with exit status 0.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: bench/corvane_soak.sh SECONDS [kst2-sim options...]}
shift
source bench/corvane_on_sim.sh "$@"
if [ -n "${display:-}" ] && command -v xdotool >/dev/null; then
  ( while kill -0 "$app" 2>/dev/null; do sleep 5; DISPLAY=$display xdotool key Return sleep 0.5 key F12 2>/dev/null || true; done ) &
  answering=$!
fi
sleep 5 # start-up, and the first faults

rssOf() { awk '/VmRSS/ {print $2}' /proc/$app/status; }
polls() { grep -c "read 12\.\.21" "$work/sim.trace" || true; }
ticks=$(getconf CLK_TCK)
read -r u0 s0 < <(awk '{print $14, $15}' /proc/$app/stat)
rss0=$(rssOf)
polls0=$(polls)
start=$(date +%s.%N)
samples="$rss0"
for ((elapsed = 0; elapsed < seconds; elapsed += 60)); do
  sleep $((seconds - elapsed < 60 ? seconds - elapsed : 60))
  samples="$samples $(rssOf)"
done
read -r u1 s1 < <(awk '{print $14, $15}' /proc/$app/stat)
end=$(date +%s.%N)
rss1=$(rssOf)
polls1=$(polls)

sent=$(date +%s.%N)
kill -TERM "$app"
status=0
wait "$app" || status=$?
ended=$(date +%s.%N)
app=

awk -v u0="$u0" -v s0="$s0" -v u1="$u1" -v s1="$s1" -v t="$ticks" -v a="$start" -v b="$end" \
    -v r0="$rss0" -v r1="$rss1" -v samples="$samples" -v p0="$polls0" -v p1="$polls1" \
    -v sent="$sent" -v ended="$ended" -v status="$status" -v faults="$*" 'BEGIN {
  cpu = ((u1 - u0) + (s1 - s0)) / t; wall = b - a; share = 100 * cpu / wall;
  printf "corvane on kst2-sim %s for %.0f s\n", faults, wall;
  printf "resident each minute (kB): %s\n", samples;
  printf "resident %.1f MB -> %.1f MB (target: flat, within 1 MB): %s\n", r0 / 1024, r1 / 1024,
         r1 - r0 <= 1024 ? "met" : "MISSED";
  printf "cpu %.2f s = %.2f %% of one core (target <= 2 %%): %s\n", cpu, share, share <= 2 ? "met" : "MISSED";
  printf "polls begun: %.2f a second\n", (p1 - p0) / wall;
  printf "SIGTERM: exit status %d after %.2f s (target 0 within 2 s): %s\n", status, ended - sent,
         status == 0 && ended - sent <= 2 ? "met" : "MISSED";
}'
grep -c 'mode "OUT"' "$work/sim.trace" | awk '{ printf "\"OUT\" on the line: %s\n", ($1 >= 1 ? "yes" : "NO") }'
