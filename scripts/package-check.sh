#!/usr/bin/env bash
# Builds the Debian package and checks it: its contents and dependencies, lintian (warnings are
# shown, errors fail), then installs it, runs the programs, removes and purges it, and checks
# that no file of it is left. Needs root (CI) or sudo; leaves the machine without the package.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

bash scripts/package.sh
debs=(build-deb/corvane_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] || { echo "package-check: expected one .deb in build-deb, found: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)

failures=0
fail() {
  echo "package-check: $*" >&2
  failures=$((failures + 1))
}

echo "== contents of $deb"
contents=$(dpkg-deb -c "$deb")
echo "$contents"
# The last field of each line is the path; directories end in '/'.
files=$(awk '{ print $NF }' <<<"$contents" | sed -n 's|^\./\(.*[^/]\)$|/\1|p')
for expected in /usr/bin/corvane /usr/bin/kst2ctl /usr/bin/kst2-sim \
                /usr/share/man/man1/corvane.1.gz /usr/share/man/man1/kst2ctl.1.gz \
                /usr/share/man/man1/kst2-sim.1.gz /lib/udev/rules.d/60-corvane-serial.rules \
                /usr/share/applications/corvane.desktop /usr/share/icons/hicolor/32x32/apps/corvane.xpm \
                /usr/share/doc/corvane/copyright /usr/share/doc/corvane/changelog.gz; do
  grep -qxF "$expected" <<<"$files" || fail "$expected is not in the package"
done

echo "== control"
dpkg-deb -f "$deb"
# dpkg-shlibdeps named the runtime packages: one name a line, versions left out.
depends=$(dpkg-deb -f "$deb" Depends | sed 's/ *([^)]*)//g; s/ *[,|] */\n/g')
for runtime in libqt6widgets6 libqt6gui6 libqt6printsupport6 libqt6core6 libstdc++6 libc6; do
  grep -qxF "$runtime" <<<"$depends" || fail "Depends does not name $runtime"
done

if command -v lintian >/dev/null 2>&1; then
  echo "== lintian"
  # Errors are policy breaches and fail the check; warnings and notes are only shown.
  lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"
else
  echo "== lintian is not installed: not run"
fi

echo "== install"
if dpkg-query -W -f='${Status}' corvane 2>/dev/null | grep -q "install ok installed"; then
  echo "package-check: corvane was installed before this check; it is replaced, then removed"
fi
# Removes the package however the check ends, so the machine is left without it.
trap '$sudo dpkg --purge corvane >/dev/null 2>&1 || true' EXIT
# apt resolves the Depends from the Debian archive where a runtime package is missing.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "./$deb"

reported=$(corvane --version) || fail "corvane --version failed"
echo "$reported"
[ "$reported" = "corvane $version" ] || fail "corvane --version says '$reported', the package is $version"
kst2ctl --help >/dev/null || fail "kst2ctl --help failed"
kst2-sim --help >/dev/null || fail "kst2-sim --help failed"
for program in corvane kst2ctl kst2-sim; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program runs from $(command -v "$program"), not /usr/bin"
  # Every library the program needs resolves on this machine.
  if ldd "/usr/bin/$program" | grep -q "not found"; then
    fail "/usr/bin/$program needs a library that is not installed: $(ldd "/usr/bin/$program" | grep "not found")"
  fi
done
if command -v man >/dev/null 2>&1; then
  for program in corvane kst2ctl kst2-sim; do
    man -w "$program" || fail "man -w $program finds no page"
  done
fi
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate /usr/share/applications/corvane.desktop || fail "the desktop entry is not valid"
fi

echo "== remove"
$sudo dpkg --remove corvane
while IFS= read -r file; do
  if [ -e "$file" ] || [ -L "$file" ]; then
    fail "$file is left after dpkg --remove"
  fi
done <<<"$files"
if [ -e /usr/share/doc/corvane ]; then
  fail "/usr/share/doc/corvane is left after dpkg --remove"
fi
# The package has no conffiles, so removing it should leave dpkg nothing to purge; purge what is.
status=$(dpkg-query -W -f='${Status}' corvane 2>/dev/null || true)
case "$status" in
  "" | *not-installed) ;;
  *) $sudo dpkg --purge corvane ;;
esac
status=$(dpkg-query -W -f='${Status}' corvane 2>/dev/null || true)
case "$status" in
  "" | *not-installed) ;;
  *) fail "dpkg still holds corvane after the purge: $status" ;;
esac
trap - EXIT

if [ "$failures" -ne 0 ]; then
  echo "package-check: $failures check(s) failed for $deb" >&2
  exit 1
fi
echo "package-check: $deb builds, installs, runs and removes cleanly"
