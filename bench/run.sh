#!/usr/bin/env bash
# Builds the release configuration and runs the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release -G Ninja >/dev/null
cmake --build build -j2 --target bench_rtu_round_trip bench_poll_cycle bench_main_window_paint bench_log_pages \
    bench_playback_day bench_log2csv bench_settings_transfer corvane kst2-sim
cmake --build build -j2 --target bench_serial_wakeups
cmake --build build -j2 --target bench_reference_app bench_x_damage
build/bin/bench_rtu_round_trip 1000
build/bin/bench_poll_cycle 30
build/bin/bench_serial_wakeups 200
build/bin/bench_main_window_paint 10000
build/bin/bench_log_pages 24000000
build/bin/bench_playback_day 200
build/bin/bench_log2csv 3000000
build/bin/bench_settings_transfer 3
bash bench/corvane_startup.sh 5
bash bench/corvane_polling.sh "${CORVANE_POLLING_SECONDS:-60}"
bash bench/corvane_x_damage.sh "${CORVANE_X_DAMAGE_SECONDS:-30}"
bash bench/cpu_vs_reference.sh "${CPU_VS_REFERENCE_SECONDS:-60}"
bash bench/corvane_soak.sh "${CORVANE_SOAK_SECONDS:-600}" --exception 2:62-63
bash bench/corvane_soak.sh "${CORVANE_SOAK_SECONDS:-600}" --hangup-after 50 --replug-after 3000
