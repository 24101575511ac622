#!/usr/bin/env bash
# The thumbnail view end to end (offscreen): a 1161 x 828 view set up as the main window sets it
# up, filled flat from each archive of bench/make-corpus.sh: time to the first screen complete,
# time until every entry has been shown once (a page scrolled as each completes), the longest
# stretch the GUI thread spent in one event, peak memory; and in the same run the thumbnail
# engine alone on the same pictures (same box and workers): all of them, and the first screen's.
#   bench/window.sh [CORPUS-DIR]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CORPUS="${1:-/tmp/quorvix-corpus}"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" "${QUORVIX_BENCH_PACKAGES[@]}" \
  imagemagick libvips-tools libimage-exiftool-perl
quorvix_build "$ROOT" "$ROOT/build/bench" Release -DQUORVIX_BENCH=ON -DQUORVIX_TESTS=OFF
[ -f "$CORPUS/MANIFEST.txt" ] || "$ROOT/bench/make-corpus.sh" "$CORPUS"
export QT_QPA_PLATFORM=offscreen
BENCH="$ROOT/build/bench/bench/window_bench"
for archive in photos.zip photos.7z many.zip; do
  echo "== $archive"
  out=$("$BENCH" window "$CORPUS/$archive" 2>/dev/null)
  echo "$out"
  cells=$(echo "$out" | sed -n 's/.*first screen (\([0-9]*\) cells).*/\1/p')
  box=$(echo "$out" | sed -n 's/.*box \([0-9]*\) x \([0-9]*\).*/\1 \2/p')
  "$BENCH" engine "$CORPUS/$archive" "$cells" $box 2>/dev/null
done
