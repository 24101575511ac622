#!/usr/bin/env bash
# Image core speed: shrinking a 4000 x 3000 bitmap to fit 260 x 260 with rfFastLinear against
# QImage smooth scaling, and loading a 4000 x 3000 24-bit BMP through TOvantaIO against reading
# its bytes.  bench/image_core.sh [google-benchmark args...]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" "${QUORVIX_BENCH_PACKAGES[@]}"
cmake -S "$ROOT" -B "$ROOT/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVIX_BENCH=ON -DQUORVIX_TESTS=OFF >/dev/null
cmake --build "$ROOT/build/bench" -j "$(nproc)" --target image_bench
"$ROOT/build/bench/bench/image_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
