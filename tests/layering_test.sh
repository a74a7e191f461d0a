#!/bin/bash
# The rooms of the house and what each may include: arrows point down only, and Qt stays behind
# the platform seam. A new include that breaks either fails here, naming the file and the line.
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

declare -A allowed=(
    [files]="files"
    [comm]="comm"
    [platform]="platform"
    [resources]="resources platform comm"
    [display]="display platform"
    [records]="records"
    [settings]="settings resources platform comm files"
    [shell]="shell settings records display resources platform comm files"
    [app]="app shell resources platform comm"
    [tools]="tools settings records comm files"
)

faults=0
for room in "${!allowed[@]}"; do
    while IFS=: read -r file line text; do
        target=$(sed -n 's/.*#include "\([^/"]*\)\/.*/\1/p' <<<"$text")
        if [[ -z $target ]]; then
            echo "$file:$line: include without its folder: $text"
            faults=$((faults + 1))
        elif [[ " ${allowed[$room]} " != *" $target "* ]]; then
            echo "$file:$line: $room may not include $target: $text"
            faults=$((faults + 1))
        fi
    done < <(grep -rn --include='*.h' --include='*.cpp' '^#include "' "$room")
done
while IFS= read -r hit; do
    echo "$hit: Qt outside platform/qt and app/"
    faults=$((faults + 1))
done < <(grep -rnE --include='*.h' --include='*.cpp' '^#include <Q[A-Za-z]+' . |
    grep -vE '^\./(platform/qt|app|tests|bench|build[^/]*)/')
exit $((faults > 0))
