#!/usr/bin/env bash
# The thumbnail engine on the benchmark corpus (bench/make-corpus.sh), side by side in one run
# (without the thumbnail cache: bench/persistent_thumbnails.sh measures that):
#   quorvix-tool thumbs on photos.zip, photos.7z, many.zip and mixed.zip;
#   the decode bound (bare libjpeg-turbo at the same scale, same threads, files in memory);
#   vipsthumbnail on the extracted photos in two processes; `7z t` of photos.7z;
#   the engine over many.zip's entries as plain files; the first 24 of photos.zip with all queued;
#   peak resident memory of thumbs.
#   bench/thumbnails.sh [CORPUS-DIR]      (the corpus is made there once, about 5 minutes)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CORPUS="${1:-/tmp/quorvix-corpus}"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" "${QUORVIX_BENCH_PACKAGES[@]}" \
  imagemagick libvips-tools libimage-exiftool-perl time bc
quorvix_build "$ROOT" "$ROOT/build/bench" Release -DQUORVIX_BENCH=ON -DQUORVIX_TESTS=OFF
TOOL="$ROOT/build/bench/tools/quorvix-tool"
BENCH="$ROOT/build/bench/bench/thumb_bench"
THREADS=$(nproc)
SIZE=130

[ -f "$CORPUS/MANIFEST.txt" ] || "$ROOT/bench/make-corpus.sh" "$CORPUS"
if [ ! -d "$CORPUS/many" ]; then
  7z x -bd -o"$CORPUS/many" "$CORPUS/many.zip" >/dev/null
fi
VIPS_OUT=$(mktemp -d)
trap 'rm -rf "$VIPS_OUT"' EXIT
# Two vipsthumbnail processes, each over half of the photos.
VIPS="ls $CORPUS/photos/*.jpg | xargs -P 2 -n 150 vipsthumbnail --size $SIZE -o $VIPS_OUT/%s.jpg"

# The median of the "seconds:" lines of five runs of a command.
median_seconds() {
  for _ in 1 2 3 4 5; do "$@" | sed -n 's/^seconds: //p'; done | sort -n | sed -n 3p
}

echo "== photos.zip (300 x 12 MP, stored): thumbs against the decode bound (medians of 5)"
thumbs=$(median_seconds "$TOOL" thumbs "$CORPUS/photos.zip" --size $SIZE --threads $THREADS --no-cache)
bound=$(median_seconds "$BENCH" decode-bound "$CORPUS/photos" $SIZE $THREADS)
echo "thumbs $thumbs s, decode bound $bound s, ratio $(echo "$thumbs / $bound" | bc -l | cut -c1-5)"
hyperfine --runs 5 --warmup 1 \
  -n "thumbs photos.zip" "$TOOL thumbs $CORPUS/photos.zip --size $SIZE --threads $THREADS --no-cache" \
  -n "vipsthumbnail x2 on the extracted photos" "$VIPS"
echo "== the first 24 of photos.zip, all 300 queued"
for _ in 1 2 3 4 5; do "$BENCH" first-screen "$CORPUS/photos.zip" 24 $SIZE $THREADS; done
echo "== photos.7z (solid)"
hyperfine --runs 2 --warmup 0 \
  -n "thumbs photos.7z" "$TOOL thumbs $CORPUS/photos.7z --size $SIZE --threads $THREADS --no-cache" \
  -n "7z t photos.7z" "7z t $CORPUS/photos.7z"
echo "== many.zip (20,000 small entries) against the same entries as plain files (medians of 5)"
thumbs=$(median_seconds "$TOOL" thumbs "$CORPUS/many.zip" --size $SIZE --threads $THREADS --no-cache)
folder=$(median_seconds "$BENCH" folder "$CORPUS/many" $SIZE $THREADS)
echo "thumbs $thumbs s, plain folder $folder s, ratio $(echo "$thumbs / $folder" | bc -l | cut -c1-5)"
echo "== mixed.zip"
"$TOOL" thumbs "$CORPUS/mixed.zip" --size $SIZE --threads $THREADS --no-cache || true
echo "== peak resident memory of thumbs"
for archive in photos.zip photos.7z many.zip; do
  /usr/bin/time -f "$archive: %M KiB peak resident" "$TOOL" thumbs "$CORPUS/$archive" --size $SIZE --threads $THREADS --no-cache >/dev/null
done
