#!/usr/bin/env bash
# Archive catalogues against 7-Zip's own command and against plain files (hyperfine, 5 runs):
#   - opening a zip of 100,000 items and building its table, against `7z l`, with the table's memory;
#   - every item of a solid 7z (40 x 4 MB) through one catalogue batch, against `7z t`;
#   - loading a small picture from the open 100,000-item zip, against the same picture as a plain file.
#   bench/archive_catalog.sh [WORKDIR]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
WORK="${1:-/tmp/quorvix-bench-catalog}"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" "${QUORVIX_BENCH_PACKAGES[@]}"
quorvix_build "$ROOT" "$ROOT/build/bench" Release -DQUORVIX_BENCH=ON -DQUORVIX_TESTS=OFF
BENCH="$ROOT/build/bench/bench/catalog_bench"

mkdir -p "$WORK"
if [ ! -f "$WORK/many.zip" ]; then
  rm -rf "$WORK/src" && mkdir -p "$WORK/src"
  quorvix_write_many_small_files "$WORK/src"
  "$BENCH" make-jpeg "$WORK/src/pic0.jpg" 256 192
  "$BENCH" make-jpeg "$WORK/src/pic1.jpg" 192 256
  (cd "$WORK/src" && 7z a -tzip -mx1 ../many.zip . >/dev/null)
fi
if [ ! -f "$WORK/solid.7z" ]; then
  rm -rf "$WORK/solid" && mkdir -p "$WORK/solid"
  for i in $(seq -w 1 40); do
    head -c 3145728 /dev/urandom | base64 -w0 > "$WORK/solid/part$i.bin"  # 4 MiB of text
  done
  (cd "$WORK/solid" && 7z a -ms=on ../solid.7z . >/dev/null)
fi

echo "== opening 100,000 items"
"$BENCH" open "$WORK/many.zip"
hyperfine --runs 5 --warmup 1 -n "catalogue open many.zip" "$BENCH open $WORK/many.zip" -n "7z l many.zip" "7z l $WORK/many.zip"
echo "== every item of a solid 7z in one batch"
hyperfine --runs 5 --warmup 1 -n "catalogue batch solid.7z" "$BENCH extract-all $WORK/solid.7z" -n "7z t solid.7z" "7z t $WORK/solid.7z"
echo "== a small picture from the open 100,000-item zip against a plain file"
"$BENCH" load "$WORK/src/pic0.jpg" "$WORK/src/pic1.jpg" "$WORK/many.zip/pic0.jpg" "$WORK/many.zip/pic1.jpg"
