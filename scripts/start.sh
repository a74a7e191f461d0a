#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated controller on a pseudo-terminal
# linked as COM1, and reads it with kst2ctl.
#
# The demo keeps its own data directory (build/demo-data) so that a technician's stored
# port and ports folder are never touched.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release -G Ninja >/dev/null
cmake --build build -j2

export XDG_DATA_HOME="$PWD/build/demo-data"
mkdir -p "$XDG_DATA_HOME/NRD_KST/ports"

build/bin/kst2-sim --link "$XDG_DATA_HOME/NRD_KST/ports/COM1" > build/demo-data/kst2-sim.out &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null' EXIT
for _ in $(seq 50); do
  [ -s build/demo-data/kst2-sim.out ] && break
  sleep 0.1
done
echo "kst2-sim is serving on $(head -n 1 build/demo-data/kst2-sim.out), linked as COM1"

echo "--- firmware"
build/bin/kst2ctl --port COM1 read 28 2
echo "--- settings"
build/bin/kst2ctl --port COM1 read default_pressure 1
build/bin/kst2ctl --port COM1 read 132 4
echo "--- live values: O2 feedback (12), pressure feedback and set-point (19, 20), mode (43), speed (53)"
for _ in $(seq 10); do
  printf '%s  ' "$(date +%T)"
  for ref in 12 19 20 43 53; do
    printf '%s ' "$(build/bin/kst2ctl --port COM1 read $ref | awk '{print $3}')"
  done
  echo
  sleep 1
done
