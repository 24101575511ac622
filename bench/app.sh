#!/usr/bin/env bash
# From starting the application with photos.zip to the first screen of thumbnails painted (the
# content switched to flat, as the photos sit under a folder), against the application's own
# start-up without an archive plus the thumbnail engine's time for that screen's pictures, in one
# run, on a virtual X display.   bench/app.sh [CORPUS-DIR]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CORPUS="${1:-/tmp/quorvix-corpus}"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" "${QUORVIX_BENCH_PACKAGES[@]}" xvfb \
  imagemagick libvips-tools libimage-exiftool-perl
quorvix_build "$ROOT" "$ROOT/build/bench" Release -DQUORVIX_BENCH=ON -DQUORVIX_TESTS=OFF
[ -f "$CORPUS/MANIFEST.txt" ] || "$ROOT/bench/make-corpus.sh" "$CORPUS"
export APP="$ROOT/build/bench/bench/app_bench" ENGINE="$ROOT/build/bench/bench/window_bench" ARCHIVE="$CORPUS/photos.zip"
export XDG_CACHE_HOME="$(mktemp -d)"
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  screen=$("$APP" flat "$ARCHIVE" 2>/dev/null)
  echo "$screen"
  cells=$(echo "$screen" | sed -n "s/first screen: \([0-9]*\) cells.*/\1/p")
  box=$(echo "$screen" | sed -n "s/.*box \([0-9]*\) x \([0-9]*\).*/\1 \2/p")
  hyperfine -w 2 -r 10 -N -n "start-up without an archive" "$APP startup" \
    -n "start-up to the first screen of photos.zip" "$APP flat $ARCHIVE" 2>&1 | grep -E "^Benchmark|Time|Range"
  QT_QPA_PLATFORM=offscreen "$ENGINE" engine "$ARCHIVE" "$cells" $box 2>/dev/null
'
rm -rf "$XDG_CACHE_HOME"
