#!/usr/bin/env bash
# A zip holding a 4 GB stored video beside 20 photos, opened in the window (flat view) to its first
# screen of thumbnails: the bytes the process read (/proc/PID/io rchar) and the time, against the
# same zip without the video (hyperfine).   bench/video_in_archive.sh [CORPUS-DIR] [WORKDIR]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CORPUS="${1:-/tmp/quorvix-corpus}"
WORK="${2:-/tmp/quorvix-bench-video}"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" "${QUORVIX_BENCH_PACKAGES[@]}" \
  imagemagick libvips-tools libimage-exiftool-perl
[ -f "$CORPUS/MANIFEST.txt" ] || "$ROOT/bench/make-corpus.sh" "$CORPUS"
quorvix_build "$ROOT" "$ROOT/build/bench" Release -DQUORVIX_BENCH=ON -DQUORVIX_TESTS=OFF
mkdir -p "$WORK/files"
for i in $(seq -w 1 20); do cp "$CORPUS/photos/IMG_00$i.jpg" "$WORK/files/"; done
if [ ! -f "$WORK/with-video.zip" ]; then
  truncate -s 4G "$WORK/files/A-movie.mp4"  # sparse: the zip still stores 4 GB; named to come first in the grid
  (cd "$WORK/files" && zip -q -0 "$WORK/without.zip" IMG_*.jpg && cp "$WORK/without.zip" "$WORK/with-video.zip" &&
    zip -q -0 "$WORK/with-video.zip" A-movie.mp4)
  rm -f "$WORK/files/A-movie.mp4"
fi
export QT_QPA_PLATFORM=offscreen
APP="$ROOT/build/bench/bench/app_bench"
for zip in without with-video; do
  echo "== $zip.zip ($(du -h --apparent-size "$WORK/$zip.zip" | cut -f1))"
  "$APP" flat "$WORK/$zip.zip"
done
hyperfine -w 1 -r 10 -N -n "without the video" "$APP flat $WORK/without.zip" -n "with the 4 GB video" "$APP flat $WORK/with-video.zip"
