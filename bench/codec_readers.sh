#!/usr/bin/env bash
# Reader speed against the bare libraries on the same bytes (JPEG 1/8 and full size, PNG RGBA,
# GIF animation): bench/codec_readers.sh [google-benchmark args...]
# Prints the mean, median and spread of 5 repetitions of each case.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" "${QUORVIX_BENCH_PACKAGES[@]}"
cmake -S "$ROOT" -B "$ROOT/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVIX_BENCH=ON -DQUORVIX_TESTS=OFF >/dev/null
cmake --build "$ROOT/build/bench" -j "$(nproc)" --target codec_bench
"$ROOT/build/bench/bench/codec_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
