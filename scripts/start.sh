#!/usr/bin/env bash
# Installs what is missing, builds, and starts Corvane against the simulated controller:
# kst2-sim on a pseudo-terminal, linked as COM1 through the ports folder.
#
# The demo keeps its own data directory (build/demo-data) so that a technician's stored port,
# ports folder and logs are never touched. With a display Corvane runs until you close it.
# Without one it runs on a virtual display for CORVANE_DEMO_SECONDS (default 20), prints what
# it showed and leaves a screenshot in build/demo-data/corvane.png.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release -G Ninja >/dev/null
cmake --build build -j2 --target corvane kst2-sim kst2ctl

demo="$PWD/build/demo-data"
export XDG_DATA_HOME="$demo"
mkdir -p "$demo/NRD_KST/ports"
rm -f "$demo/NRD_KST/comm_config.dat" # the default port: COM1

build/bin/kst2-sim --trace --link "$demo/NRD_KST/ports/COM1" > "$demo/kst2-sim.out" 2> "$demo/kst2-sim.trace" &
sim=$!
# Corvane says "OUT" on the line at its end, so the simulator stops last.
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null' EXIT
for _ in $(seq 50); do
  [ -s "$demo/kst2-sim.out" ] && break
  sleep 0.1
done
echo "kst2-sim serves on $(head -n 1 "$demo/kst2-sim.out"), linked as COM1"

# Corvane's messages, if any, go to a file of their own.
echo "Corvane's stderr: $demo/corvane.err"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/bin/corvane 2> "$demo/corvane.err"
else
  seconds=${CORVANE_DEMO_SECONDS:-20}
  echo "no display: Corvane runs on a virtual one for ${seconds} s"
  xvfb-run -a -s "-screen 0 1280x720x24" bash -c '
    build/bin/corvane 2> "$3" &
    app=$!
    sleep "$1"
    xwininfo -root -tree | grep -o "\"KST2 Corvane[^\"]*\"" | head -n 1 | sed "s/^/window title: /"
    import -window root "$2" 2>/dev/null || true
    kill $app
    wait $app' demo "$seconds" "$demo/corvane.png" "$demo/corvane.err"
  echo "screenshot: $demo/corvane.png"
fi
polls=$(grep -c 'read 12\.\.21' "$demo/kst2-sim.trace" || true)
echo "the controller answered $polls polls; its line trace is in $demo/kst2-sim.trace"
