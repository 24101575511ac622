#!/usr/bin/env bash
# The GUI thread's longest gap (a 5 ms timer's ticks) while 48-megapixel pictures are previewed,
# zoomed, stepped through and shown full screen in the main window (offscreen; with DISPLAY set and
# QT_QPA_PLATFORM=xcb, on that display).   bench/preview_latency.sh [WIDTH HEIGHT]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" "${QUORVIX_BENCH_PACKAGES[@]}"
quorvix_build "$ROOT" "$ROOT/build/bench" Release -DQUORVIX_BENCH=ON -DQUORVIX_TESTS=OFF
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
for round in 1 2 3; do
  echo "== round $round"
  "$ROOT/build/bench/bench/preview_latency_bench" "$@" 2>/dev/null
done
