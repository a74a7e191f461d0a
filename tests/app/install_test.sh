#!/usr/bin/env bash
# cmake --install puts the three programs, the menu entry and its icon where a desktop finds
# them, and the installed corvane answers --version without a display.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
for program in corvane kst2ctl kst2-sim; do
  [ -x "$prefix/bin/$program" ] || { echo "missing: bin/$program"; exit 1; }
done
entry="$prefix/share/applications/corvane.desktop"
[ -f "$entry" ] || { echo "missing: $entry"; exit 1; }
grep -qx 'Categories=Utility;Engineering;' "$entry" || { echo "the entry is not under Utility and Engineering"; exit 1; }
grep -qx 'Icon=corvane' "$entry" || { echo "the entry names no icon"; exit 1; }
[ -f "$prefix/share/icons/hicolor/32x32/apps/corvane.xpm" ] || { echo "missing: the icon"; exit 1; }
if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$entry"
fi
version=$(env -u DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/corvane" --version)
[ "$version" = "corvane 5.5" ] || { echo "corvane --version said: $version"; exit 1; }
env -u DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/corvane" --help | grep -q '^usage: corvane' || { echo "no usage from --help"; exit 1; }
echo "installed and found"
