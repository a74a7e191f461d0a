#!/usr/bin/env bash
# What Corvane polling kst2-sim (a plain controller, engine running) sends the X server: the
# X server's own DAMAGE reports over a run (default 20 s), as a share of the window, which
# fills the screen. A bare Qt window repainted whole would show 100 % per poll.
#   bench/corvane_x_damage.sh [SECONDS [WIDTHxHEIGHT]]
# Target: <= 15 % of the window per poll at 1920x1080 (the default). Needs Xvfb and
# bench_x_damage (built where the xcb DAMAGE headers are installed).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
screen=${2:-1920x1080}
meter=${BENCH_BIN:-build/bin}/bench_x_damage
[ -x "$meter" ] || { echo "build bench_x_damage first"; exit 1; }
command -v Xvfb >/dev/null || { echo "needs Xvfb"; exit 1; }
set -- # no simulator options
source bench/corvane_on_sim.sh
sleep 5 # start-up: firmware reads, the window given the screen, then polling

DISPLAY=$display "$meter" "$seconds" 5 | tee "$work/damage.txt"
awk -v where="$where" '/^per poll/ {
  for (i = 1; i <= NF; ++i) if ($i == "%") { share = $(i - 1) + 0; break }
  printf "corvane on %s: %.2f %% of the window drawn per poll (target <= 15 %%): %s\n",
         where, share, share <= 15 ? "met" : "MISSED";
}' "$work/damage.txt"
