#!/usr/bin/env bash
# The file managers' thumbnailer (quorvix-tool thumbnail -s 256) on comic books made from the
# benchmark corpus's photos (bench/make-corpus.sh): a 52 MB stored cbz, and the same pages as a
# solid cb7 (LZMA2) in page order and with the first page stored last; hyperfine's times
# (empty environment, as the sandbox runs it) and peak resident memory.
#   bench/thumbnailer.sh [CORPUS-DIR]      (the corpus is made there once, about 5 minutes)
#   TOOL=/usr/bin/quorvix-tool bench/thumbnailer.sh ...   measures that build instead (the package's)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CORPUS="${1:-/tmp/quorvix-corpus}"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" "${QUORVIX_BENCH_PACKAGES[@]}" \
  imagemagick libvips-tools libimage-exiftool-perl time
if [ -z "${TOOL:-}" ]; then
  quorvix_build "$ROOT" "$ROOT/build/bench" Release -DQUORVIX_BENCH=ON -DQUORVIX_TESTS=OFF
  TOOL="$ROOT/build/bench/tools/quorvix-tool"
fi
[ -f "$CORPUS/MANIFEST.txt" ] || "$ROOT/bench/make-corpus.sh" "$CORPUS"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/pages" "$WORK/late"
# 16 photos of about 3.3 MB: 52 MB of pages. As comics are made: 01.jpg to 16.jpg, a stored cbz
# and a solid cb7 in page order. And the same pages named 9.jpg to 24.jpg: 7-Zip stores a solid
# block in name order (10.jpg ... 24.jpg, 9.jpg), so the first page in natural order comes last
# and the whole block is decompressed to reach it (7z e takes as long for that one file).
n=0
for photo in $(ls "$CORPUS"/photos/*.jpg | head -16); do
  n=$((n + 1))
  cp "$photo" "$WORK/pages/$(printf %02d $n).jpg"
  cp "$photo" "$WORK/late/$((n + 8)).jpg"
done
(cd "$WORK/pages" && zip -q -0 ../book.cbz *.jpg && 7z a -bd -ms=on -mmt2 ../book.cb7 *.jpg >/dev/null)
(cd "$WORK/late" && 7z a -bd -ms=on -mmt2 ../late.cb7 *.jpg >/dev/null)
ls -l "$WORK"/*.cb?
echo "last in late.cb7's solid block: $(7z l "$WORK/late.cb7" | grep -oE '[0-9]+\.jpg$' | tail -1)"
/usr/bin/time -f "7z e of 9.jpg from late.cb7: %e s" 7z e -so "$WORK/late.cb7" 9.jpg >/dev/null

for book in book.cbz book.cb7 late.cb7; do
  hyperfine -N --warmup 2 --runs 15 --export-markdown "$WORK/$book.md" \
    "env -i $TOOL thumbnail -s 256 $WORK/$book $WORK/$book.png" >/dev/null
  tail -1 "$WORK/$book.md"
  /usr/bin/time -f "$book: peak resident %M KiB" env -i "$TOOL" thumbnail -s 256 "$WORK/$book" "$WORK/$book.png"
done
