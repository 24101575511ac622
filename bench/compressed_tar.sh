#!/usr/bin/env bash
# A tar inside gzip through the libarchive back end, on the 300 photos of bench/make-corpus.sh:
#   listing (quorvix-tool list) against `tar tzf`;
#   every thumbnail (quorvix-tool thumbs) against `gzip -dc` of the archive plus the decode bound
#   (bare libjpeg-turbo at the same scale and threads, files in memory), and against the larger of
#   the two (decompression and decoding can overlap on two cores).
#   bench/compressed_tar.sh [CORPUS-DIR]      (the corpus is made there once, about 5 minutes)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CORPUS="${1:-/tmp/quorvix-corpus}"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" "${QUORVIX_BENCH_PACKAGES[@]}" bc
quorvix_build "$ROOT" "$ROOT/build/bench" Release -DQUORVIX_BENCH=ON -DQUORVIX_TESTS=OFF
TOOL="$ROOT/build/bench/tools/quorvix-tool"
BENCH="$ROOT/build/bench/bench/thumb_bench"
THREADS=$(nproc)
SIZE=130

[ -f "$CORPUS/MANIFEST.txt" ] || "$ROOT/bench/make-corpus.sh" "$CORPUS"
ARCHIVE="$CORPUS/photos.tar.gz"
[ -f "$ARCHIVE" ] || tar -C "$CORPUS" -czf "$ARCHIVE" photos
ls -l "$ARCHIVE"

median_seconds() {  # the median of the "seconds:" lines of five runs of a command
  for _ in 1 2 3 4 5; do "$@" | sed -n 's/^seconds: //p'; done | sort -n | sed -n 3p
}
median_wall() {  # the median wall time of five runs of a shell command
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s.%N); bash -c "$1" >/dev/null; end=$(date +%s.%N)
    echo "$end - $start" | bc -l
  done | sort -n | sed -n 3p
}

echo "== listing (hyperfine, 10 runs)"
hyperfine --runs 10 --warmup 2 -N \
  -n "quorvix-tool list photos.tar.gz" "$TOOL list $ARCHIVE" \
  -n "tar tzf photos.tar.gz" "tar tzf $ARCHIVE"

echo "== every thumbnail (medians of 5)"
thumbs=$(median_seconds "$TOOL" thumbs "$ARCHIVE" --size $SIZE --threads $THREADS)
gunzip=$(median_wall "gzip -dc $ARCHIVE")
bound=$(median_seconds "$BENCH" decode-bound "$CORPUS/photos" $SIZE $THREADS)
sum=$(echo "$gunzip + $bound" | bc -l)
larger=$(echo "if ($gunzip > $bound) $gunzip else $bound" | bc -l)
echo "thumbs $thumbs s; gzip -dc $gunzip s; decode bound $bound s"
echo "ratio to gzip -dc + decode bound: $(echo "$thumbs / $sum" | bc -l | cut -c1-5)"
echo "ratio to the larger of the two:   $(echo "$thumbs / $larger" | bc -l | cut -c1-5)"
