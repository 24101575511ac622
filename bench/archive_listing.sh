#!/usr/bin/env bash
# Listing speed: the reader against `7z l` on a zip and a 7z of 100,000 small items.
#   bench/archive_listing.sh [WORKDIR]     (median of 5 runs each, with hyperfine)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
WORK="${1:-/tmp/quorvix-bench-listing}"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" "${QUORVIX_BENCH_PACKAGES[@]}"
quorvix_build "$ROOT" "$ROOT/build/bench" Release -DQUORVIX_BENCH=ON -DQUORVIX_TESTS=OFF

mkdir -p "$WORK"
if [ ! -f "$WORK/many.zip" ] || [ ! -f "$WORK/many.7z" ]; then
  rm -rf "$WORK/src" && mkdir -p "$WORK/src"
  quorvix_write_many_small_files "$WORK/src"
  (cd "$WORK/src" && 7z a -tzip -mx1 ../many.zip . >/dev/null && 7z a -mx1 ../many.7z . >/dev/null)
fi
BENCH="$ROOT/build/bench/bench/archive_list_bench"
for archive in many.zip many.7z; do
  hyperfine --runs 5 --warmup 1 --export-markdown "$WORK/$archive.md" \
    -n "reader $archive" "$BENCH $WORK/$archive" \
    -n "7z l $archive" "7z l $WORK/$archive"
done
