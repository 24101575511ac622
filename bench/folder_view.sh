#!/usr/bin/env bash
# A folder on disk against a stored zip (offscreen): the 300 photos of bench/make-corpus.sh as
# plain files (photos/) and inside photos.zip (stored, its folder photos/), each shown in a real
# thumbnail view set up as the window sets it up (window_bench window): the time to the first
# screen of thumbnails complete, RUNS times each, alternating, after one untimed run each (both
# read from the page cache); the medians and their ratio.
#   bench/folder_view.sh [CORPUS-DIR] [RUNS]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CORPUS="${1:-/tmp/quorvix-corpus}"
RUNS="${2:-9}"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" "${QUORVIX_BENCH_PACKAGES[@]}" \
  imagemagick libvips-tools libimage-exiftool-perl
cmake -S "$ROOT" -B "$ROOT/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVIX_BENCH=ON -DQUORVIX_TESTS=OFF >/dev/null
cmake --build "$ROOT/build/bench" -j "$(nproc)" --target window_bench
[ -f "$CORPUS/MANIFEST.txt" ] && [ -d "$CORPUS/photos" ] || KEEP_FILES=1 "$ROOT/bench/make-corpus.sh" "$CORPUS"
export QT_QPA_PLATFORM=offscreen
BENCH="$ROOT/build/bench/bench/window_bench"
FOLDER="$CORPUS/photos"
ZIP="$CORPUS/photos.zip/photos/"

first_screen() { "$BENCH" window "$1" 2>/dev/null | sed -n 's/.*first screen ([0-9]* cells) \([0-9]*\) ms.*/\1/p'; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "== folder on disk: $FOLDER"
"$BENCH" window "$FOLDER" 2>/dev/null | grep -E "^window|^fill"
echo "== stored zip: $ZIP"
"$BENCH" window "$ZIP" 2>/dev/null | grep -E "^window|^fill"
folder=() zip=()
for _ in $(seq "$RUNS"); do
  folder+=("$(first_screen "$FOLDER")")
  zip+=("$(first_screen "$ZIP")")
done
f=$(median "${folder[@]}") z=$(median "${zip[@]}")
echo "first screen, $RUNS runs each (ms): folder ${folder[*]}; zip ${zip[*]}"
awk -v f="$f" -v z="$z" 'BEGIN { printf "median: folder %d ms, stored zip %d ms; folder / zip = %.2f (target at most 1.10)\n", f, z, f / z }'
