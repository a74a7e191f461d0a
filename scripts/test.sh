#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the release build, the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, and a short fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake --preset release -G Ninja
cmake --build build -j2
ctest --test-dir build --output-on-failure

cmake --preset asan -G Ninja
cmake --build build-asan -j2
ctest --test-dir build-asan --output-on-failure

bash fuzz/run.sh "${FUZZ_SECONDS:-20}"
