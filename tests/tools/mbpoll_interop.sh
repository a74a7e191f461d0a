#!/bin/bash
# Interop with a master we did not write: mbpoll (libmodbus underneath) reads and writes
# kst2-sim over its pseudo-terminal with functions 3, 6 and 16, and gets exception 2 where
# the controller holds no register.
#   mbpoll_interop.sh PATH-TO-KST2-SIM
set -u

sim=${1:?usage: mbpoll_interop.sh PATH-TO-KST2-SIM}
mbpoll=${MBPOLL:-/usr/bin/mbpoll}
if [ ! -x "$mbpoll" ]; then
    echo "mbpoll is not installed: skipped"
    exit 77
fi

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The simulator's stdout stays open on a descriptor: its first line is the port.
exec {simout}< <(exec "$sim" --firmware 612 --engine stopped)
simpid=$!
trap 'kill -TERM "$simpid" 2>/dev/null' EXIT
read -r -t 5 -u "$simout" port || fail "kst2-sim printed no port"

# References are 1-based as in mbpoll's default; holding registers; one poll each.
master() {
    timeout 20 "$mbpoll" -m rtu -a 1 -b 9600 -P even -t 4 -1 "$@"
}

expect_value() {  # expect_value OUTPUT REFERENCE VALUE
    grep -Eq "^\[$2\]:[[:space:]]+$3\$" <<<"$1" || fail "register $2 is not $3 in:
$1"
}

out=$(master -r 28 -c 2 "$port") || fail "read of 28..29 failed: $out"
expect_value "$out" 28 612
expect_value "$out" 29 0

master -r 123 "$port" 4321 >/dev/null || fail "write single to 123 failed"
out=$(master -r 123 -c 1 "$port") || fail "read of 123 failed: $out"
expect_value "$out" 123 4321

master -r 194 "$port" 11000 12000 65531 >/dev/null || fail "write multiple to 194..196 failed"
out=$(master -r 194 -c 3 "$port") || fail "read of 194..196 failed: $out"
expect_value "$out" 194 11000
expect_value "$out" 195 12000
expect_value "$out" 196 "65531 \\(-5\\)"

out=$(master -r 81 -c 1 "$port" 2>&1) && fail "read of 81 succeeded: $out"
grep -qi "illegal data address" <<<"$out" || fail "no exception 2 for 81: $out"

trap - EXIT
kill -TERM "$simpid"
wait "$simpid"
rc=$?
[ "$rc" -eq 0 ] || fail "kst2-sim ended with $rc on SIGTERM"
echo "mbpoll interop passed on $port"
