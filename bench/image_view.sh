#!/usr/bin/env bash
# The image view: a 12-megapixel JPEG from a zip shown fitted in the preview pane against a bare
# full-size decode (and the longest busy stretch of the GUI thread), and panning at 200 % for
# 1, 12 and 50 megapixels.   bench/image_view.sh [CORPUS-DIR]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CORPUS="${1:-/tmp/quorvix-corpus}"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" "${QUORVIX_BENCH_PACKAGES[@]}" \
  imagemagick libvips-tools libimage-exiftool-perl
quorvix_build "$ROOT" "$ROOT/build/bench" Release -DQUORVIX_BENCH=ON -DQUORVIX_TESTS=OFF
[ -f "$CORPUS/MANIFEST.txt" ] || "$ROOT/bench/make-corpus.sh" "$CORPUS"
PHOTO="$(ls "$CORPUS/photos" | head -1)"
"$ROOT/build/bench/bench/view_bench" load "$CORPUS/photos.zip/photos/$PHOTO" "$CORPUS/photos/$PHOTO"
"$ROOT/build/bench/bench/view_bench" pan
