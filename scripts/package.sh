#!/usr/bin/env bash
# Builds the Debian package build-deb/corvane_<version>_amd64.deb (release build, no tests or
# benchmarks) and prints its path last. PACKAGE_JOBS sets the build's parallel jobs (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# Debian's hardening flags (fortify, stack protector, relro, bind-now); no -g, the programs are
# stripped, and no -O2, the release build's -O3 stays.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP="-g -O2" DEB_CXXFLAGS_MAINT_STRIP="-g -O2"
cppflags=$(dpkg-buildflags --get CPPFLAGS)

cmake -S . -B build-deb -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF -DCORVANE_BENCH=OFF -DCORVANE_FUZZ=OFF -DCORVANE_PACKAGE=ON \
  -DCMAKE_C_FLAGS="$cppflags $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$cppflags $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build build-deb -j"${PACKAGE_JOBS:-2}"

rm -f build-deb/corvane_*.deb
(cd build-deb && cpack -G DEB)
realpath build-deb/corvane_*_amd64.deb
