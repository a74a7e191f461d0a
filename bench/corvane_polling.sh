#!/usr/bin/env bash
# Corvane polling kst2-sim (firmware 7.20, engine running, logging every poll): CPU share and
# resident memory over a run (default 60 s).
#   bench/corvane_polling.sh [SECONDS [WIDTHxHEIGHT]]
# Targets: <= 1.5 % of one core and <= 80 MB resident. Corvane fills a virtual X display of
# WIDTHxHEIGHT (default 1920x1080; Xvfb) when there is one to start, else runs on Qt's
# offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
screen=${2:-1920x1080}
set -- # no simulator options: a plain controller
source bench/corvane_on_sim.sh
sleep 3 # start-up: nine firmware reads, then polling

ticks=$(getconf CLK_TCK)
read -r u0 s0 < <(awk '{print $14, $15}' /proc/$app/stat)
start=$(date +%s.%N)
sleep "$seconds"
read -r u1 s1 < <(awk '{print $14, $15}' /proc/$app/stat)
end=$(date +%s.%N)
rss=$(awk '/VmRSS/ {print $2}' /proc/$app/status)
hwm=$(awk '/VmHWM/ {print $2}' /proc/$app/status)

awk -v u0="$u0" -v s0="$s0" -v u1="$u1" -v s1="$s1" -v t="$ticks" -v a="$start" -v b="$end" \
    -v rss="$rss" -v hwm="$hwm" -v where="$where" 'BEGIN {
  cpu = ((u1 - u0) + (s1 - s0)) / t; wall = b - a; share = 100 * cpu / wall;
  printf "user %.2f s, system %.2f s\n", (u1 - u0) / t, (s1 - s0) / t;
  printf "corvane on %s, polling kst2-sim for %.0f s: cpu %.2f s = %.2f %% of one core (target <= 1.5 %%): %s\n",
         where, wall, cpu, share, share <= 1.5 ? "met" : "MISSED";
  printf "resident %.1f MB, peak %.1f MB (target <= 80 MB): %s\n", rss / 1024, hwm / 1024, hwm <= 80 * 1024 ? "met" : "MISSED";
}'
