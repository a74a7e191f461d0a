#!/usr/bin/env bash
# Installs the Debian packages Corvane needs to build, run and test (only those missing).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libmodbus-dev mbpoll python3-pymodbus python3-serial-asyncio
  clang libclang-rt-14-dev
  qt6-base-dev xvfb xauth x11-utils imagemagick xdotool poppler-utils desktop-file-utils fonts-liberation2
  libxcb-damage0-dev
  dpkg-dev file lintian
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
# apt's own progress shows: a first install takes a few minutes.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
