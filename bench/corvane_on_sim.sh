# Sourced by the Corvane benchmarks: starts kst2-sim (with the options given) linked as COM1 in
# a private data folder, then Corvane on a virtual X display of $screen (default 1280x720; Xvfb)
# when there is one, else on Qt's offscreen platform. On the X display the window fills the screen. Sets work, sim, xvfb, display, where and app; everything
# started ends, and the folder goes, when the calling script exits.
bin=build/bin
screen=${screen:-1280x720}
# CORVANE_BIN: another build's corvane to compare (default this build's); CORVANE_ARGS: its options.
corvane=${CORVANE_BIN:-$bin/corvane}
[ -x "$corvane" ] && [ -x $bin/kst2-sim ] || { echo "build first (cmake --build build)"; exit 1; }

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
  Xvfb "$display" -screen 0 "${screen}x24" -nolisten tcp > /dev/null 2>&1 &
  xvfb=$!
  sleep 1
  where="an X display of ${screen/x/ x }"
  DISPLAY=$display QT_QPA_PLATFORM=xcb "$corvane" ${CORVANE_ARGS:-} > "$work/corvane.log" 2>&1 &
  app=$!
  # No window manager on Xvfb: the window is given the whole screen by hand.
  if command -v xdotool >/dev/null; then
    for _ in $(seq 50); do
      id=$(DISPLAY=$display xdotool search --name '^KST2 Corvane' 2>/dev/null | head -1) && [ -n "$id" ] && break
      sleep 0.1
    done
    [ -n "${id:-}" ] && DISPLAY=$display xdotool windowmove "$id" 0 0 windowsize "$id" "${screen%x*}" "${screen#*x}"
  fi
else
  where="the offscreen platform"
  QT_QPA_PLATFORM=offscreen "$corvane" ${CORVANE_ARGS:-} > "$work/corvane.log" 2>&1 &
  app=$!
fi
