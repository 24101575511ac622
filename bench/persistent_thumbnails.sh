#!/usr/bin/env bash
# The thumbnail cache on the benchmark corpus (bench/make-corpus.sh), each run in a fresh
# $XDG_CACHE_HOME:
#   quorvix-tool thumbs of photos.7z (solid) and photos.zip, RUNS times each, alternating: without
#   the cache, then a first run that fills the cache and a second that finds it (medians); the
#   cache's size after 300 thumbnails;
#   the thumbnail view (window_bench window, offscreen) on the root of photos.7z, opened twice
#   with the cache, and on the photos as files on disk, visited twice with the desktop's
#   thumbnails and once without: the first screen and the peak resident memory of each.
#   bench/persistent_thumbnails.sh [CORPUS-DIR] [RUNS]     (ARCHIVES="photos.zip": only that one)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CORPUS="${1:-/tmp/quorvix-corpus}"
RUNS="${2:-3}"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" "${QUORVIX_BENCH_PACKAGES[@]}" \
  imagemagick libvips-tools libimage-exiftool-perl
cmake -S "$ROOT" -B "$ROOT/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVIX_BENCH=ON -DQUORVIX_TESTS=OFF >/dev/null
cmake --build "$ROOT/build/bench" -j "$(nproc)" --target quorvix-tool window_bench
[ -f "$CORPUS/MANIFEST.txt" ] || "$ROOT/bench/make-corpus.sh" "$CORPUS"
TOOL="$ROOT/build/bench/tools/quorvix-tool"
BENCH="$ROOT/build/bench/bench/window_bench"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
seconds() { sed -n 's/^seconds: //p'; }

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for archive in ${ARCHIVES:-photos.7z photos.zip}; do
  cat "$CORPUS/$archive" >/dev/null  # both kinds of run read it from the page cache
  plain=() first=() second=()
  for run in $(seq "$RUNS"); do
    export XDG_CACHE_HOME="$WORK/$archive-$run"
    plain+=("$("$TOOL" thumbs "$CORPUS/$archive" --no-cache | seconds)")
    first+=("$("$TOOL" thumbs "$CORPUS/$archive" | seconds)")
    out=$("$TOOL" thumbs "$CORPUS/$archive")
    second+=("$(echo "$out" | seconds)")
  done
  found=$(echo "$out" | sed -n 's/^from cache: //p')
  size=$("$TOOL" cache | sed -n 's/^file bytes: //p')
  p=$(median "${plain[@]}") f=$(median "${first[@]}") s=$(median "${second[@]}")
  echo "== $archive, $RUNS runs of each, alternating (s): without the cache ${plain[*]}; first with it ${first[*]}; second ${second[*]} ($found from the cache)"
  awk -v p="$p" -v f="$f" -v s="$s" -v b="$size" 'BEGIN {
    printf "   medians: writing the cache adds %+.1f %% (target at most 5 %%); second / first = %.1f %%; cache file %.2f MB\n",
           (f / p - 1) * 100, s / f * 100, b / 1048576 }'
done

export XDG_CACHE_HOME="$WORK/window"
export QT_QPA_PLATFORM=offscreen QUORVIX_BENCH_STORES=1
for run in first second; do
  echo "== thumbnail view on photos.7z, $run open"
  "$BENCH" window "$CORPUS/photos.7z" 2>/dev/null | grep -E "^window|^engine"
  # What the first open made in the background is written before the second.
done

# The photos as files on disk: the desktop's thumbnails written on the first visit and read on
# the second, against no stores at all.
for run in first second; do
  echo "== thumbnail view on photos/ (files on disk), $run visit with the desktop's thumbnails"
  "$BENCH" window "$CORPUS/photos" 2>/dev/null | grep -E "^window|^engine"
done
echo "== thumbnail view on photos/ without any stores"
QUORVIX_BENCH_STORES=0 "$BENCH" window "$CORPUS/photos" 2>/dev/null | grep -E "^window|^engine"
