#!/usr/bin/env bash
# Makes docs/screenshot.png: the window browsing the photo archive of bench/make-corpus.sh,
# inside its photos folder, on a virtual X display.   scripts/screenshot.sh [CORPUS-DIR]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CORPUS="${1:-/tmp/quorvix-corpus}"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" xvfb xdotool x11-apps netpbm \
  imagemagick libvips-tools libimage-exiftool-perl python3
quorvix_build "$ROOT" "$ROOT/build/release" Release
[ -f "$CORPUS/photos.zip" ] || "$ROOT/bench/make-corpus.sh" "$CORPUS"
export QUORVIX_BIN="$ROOT/build/release/src/app/quorvix" QUORVIX_ARCHIVE="$CORPUS/photos.zip" QUORVIX_OUT="$ROOT/docs/screenshot.png"
export XDG_CACHE_HOME="$(mktemp -d)"
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  "$QUORVIX_BIN" "$QUORVIX_ARCHIVE/photos/" &
  pid=$!
  sleep 6   # the first screen of thumbnails and the preview
  window=$(xdotool search --sync --name "photos.zip - Quorvix" | head -1)
  xwd -id "$window" -silent | xwdtopnm 2>/dev/null | pnmtopng > "$QUORVIX_OUT"
  kill $pid
'
rm -rf "$XDG_CACHE_HOME"
echo "wrote $QUORVIX_OUT"
