# Sourced by the Corvane benchmarks: starts kst2-sim (with the options given) linked as COM1 in
# a private data folder, then Corvane on a virtual X display of 1280 x 720 (Xvfb) when there is
# one, else on Qt's offscreen platform. Sets work, sim, xvfb, display, where and app; everything
# started ends, and the folder goes, when the calling script exits.
bin=build/bin
[ -x $bin/corvane ] && [ -x $bin/kst2-sim ] || { echo "build first (cmake --build build)"; exit 1; }

work=$(mktemp -d)
# Corvane goes first: it says "OUT" on the line at its end, which needs the simulator.
stop() {
  for pid in ${answering:-} ${app:-} ${sim:-} ${xvfb:-}; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop EXIT
export XDG_DATA_HOME="$work"
mkdir -p "$work/NRD_KST/ports"

$bin/kst2-sim --engine running --trace --link "$work/NRD_KST/ports/COM1" "$@" \
    > "$work/sim.out" 2> "$work/sim.trace" &
sim=$!
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done

if command -v Xvfb >/dev/null; then
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1280x720x24 -nolisten tcp > /dev/null 2>&1 &
  xvfb=$!
  sleep 1
  where="an X display of 1280 x 720"
  DISPLAY=$display QT_QPA_PLATFORM=xcb $bin/corvane > "$work/corvane.log" 2>&1 &
else
  where="the offscreen platform"
  QT_QPA_PLATFORM=offscreen $bin/corvane > "$work/corvane.log" 2>&1 &
fi
app=$!
