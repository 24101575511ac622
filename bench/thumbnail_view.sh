#!/usr/bin/env bash
# The thumbnail view (offscreen): a flat fill of a 100,000-item zip against building the
# catalogue's item table, with the resident memory; sorting those entries by name against
# std::sort; full repaints of a 1920 x 1080 grid with 1,000 and 100,000 entries.
#   bench/thumbnail_view.sh [WORKDIR]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
WORK="${1:-/tmp/quorvix-bench-catalog}"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" "${QUORVIX_BENCH_PACKAGES[@]}"
quorvix_build "$ROOT" "$ROOT/build/bench" Release -DQUORVIX_BENCH=ON -DQUORVIX_TESTS=OFF
mkdir -p "$WORK"
if [ ! -f "$WORK/many.zip" ]; then
  rm -rf "$WORK/src" && mkdir -p "$WORK/src"
  quorvix_write_many_small_files "$WORK/src"
  (cd "$WORK/src" && 7z a -tzip -mx1 ../many.zip . >/dev/null)
fi
export QT_QPA_PLATFORM=offscreen
BENCH="$ROOT/build/bench/bench/mview_bench"
"$BENCH" fill "$WORK/many.zip"
"$BENCH" sort "$WORK/many.zip"
"$BENCH" paint
