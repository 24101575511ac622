#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UBSan) in build/fuzz and runs each for
# SECONDS (default 60) on seed corpora made from the test files; reports runs and coverage.
# Crashes, hangs and leaks are written to build/fuzz/findings/TARGET/.
#   tests/fuzz/run.sh [SECONDS [TARGET...]]   (all four targets when none is named)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
SECONDS_EACH="${1:-60}"
shift || true
TARGETS=("$@")
wanted() { [ ${#TARGETS[@]} -eq 0 ] || [[ " ${TARGETS[*]} " == *" $1 "* ]]; }
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" clang libjpeg-turbo-progs
BUILD="$ROOT/build/fuzz"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVIX_FUZZ=ON -DQUORVIX_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target fuzz_image_load fuzz_format_detection fuzz_archive_path fuzz_archive

# Seeds: the pictures and archives of the tests, each archive prefixed with the byte that names
# its handler in fuzz_archive, each picture with a frame/format byte.
SEEDS="$BUILD/seeds"
rm -rf "$SEEDS"
mkdir -p "$SEEDS/images" "$SEEDS/archives" "$SEEDS/paths"
for f in "$ROOT"/tests/data/pngsuite/*.png; do
  { printf '\000'; cat "$f"; } > "$SEEDS/images/$(basename "$f")"
done
# JPEG (baseline and progressive), BMP and GIF seeds made from a small picture by libjpeg-turbo's tools.
pics="$(mktemp -d)"
{ printf 'P6\n24 16\n255\n'; for i in $(seq 0 383); do printf "\\$(printf '%03o' $((i % 256)))\\$(printf '%03o' $((i * 7 % 256)))\\200"; done; } > "$pics/p.ppm"
cjpeg -quality 80 "$pics/p.ppm" > "$pics/base.jpg"
cjpeg -progressive -sample 1x1 "$pics/p.ppm" > "$pics/prog.jpg"
djpeg -bmp "$pics/base.jpg" > "$pics/p.bmp"
djpeg -gif -colors 16 "$pics/base.jpg" > "$pics/p.gif"
for f in "$pics"/*.jpg "$pics"/p.bmp "$pics"/p.gif; do { printf '\000'; cat "$f"; } > "$SEEDS/images/$(basename "$f")"; done
rm -rf "$pics"
# TIFF, WebP, HEIF and AVIF seeds, kept with their leading byte (see tests/data/fuzz/README.md).
cp "$ROOT"/tests/data/fuzz/fuzz_image_load/* "$SEEDS/images/"
kind_byte() {
  case "$1" in zip) echo 0 ;; 7z) echo 1 ;; tar) echo 2 ;; rar) echo 3 ;; cab) echo 4 ;; lzh) echo 5 ;;
    iso) echo 6 ;; chm) echo 7 ;; gz) echo 8 ;; bz2) echo 9 ;; tgz) echo 10 ;; *) echo 0 ;; esac
}
seed_archive() {  # FILE
  local ext="${1##*.}"
  { printf "\\$(printf '%03o' "$(kind_byte "$ext")")"; cat "$1"; } > "$SEEDS/archives/$(basename "$1")"
}
for f in "$ROOT"/tests/data/archives/*/*.*; do seed_archive "$f"; done
work="$(mktemp -d)"
printf 'hello\n' > "$work/a.txt"
(cd "$work" && 7z a -bd a.7z a.txt >/dev/null && 7z a -bd -tzip a.zip a.txt >/dev/null && tar cf a.tar a.txt &&
  gzip -k a.tar && bzip2 -k a.txt && mv a.tar.gz a.gz && cp a.gz a.tgz)
for f in "$work"/a.7z "$work"/a.zip "$work"/a.tar "$work"/a.gz "$work"/a.tgz "$work"/a.txt.bz2; do seed_archive "$f"; done
mv "$SEEDS/archives/a.txt.bz2" "$SEEDS/archives/a.bz2"
rm -rf "$work"
printf '/data/photos.zip/day1/a.jpg' > "$SEEDS/paths/1"
printf 'x.7z/y.zip/z.tar/' > "$SEEDS/paths/2"
printf 'C:\\a\\b.rar\\c' > "$SEEDS/paths/3"

# One allocation may be as large as an LZMA dictionary (up to 4 GB, taken from the header and
# touched only as far as data is written), so single allocations get more room than the RSS limit.
# libarchive asks malloc for absurd sizes on some damaged RAR headers and handles the refusal (the
# item fails with a data error); under ASan such a request must be refused the same way.
export ASAN_OPTIONS="allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$ROOT/tests/fuzz/lsan.supp"
run() {  # TARGET SEED-DIR
  wanted "$1" || return 0
  local target=$1 seeds=$2 corpus="$BUILD/corpus/$1" findings="$BUILD/findings/$1"
  mkdir -p "$corpus" "$findings"
  echo "== $target ($SECONDS_EACH s)"
  "$BUILD/tests/fuzz/$target" "$corpus" "$seeds" -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=2560 \
    -malloc_limit_mb=4200 \
    -max_len=1048576 -artifact_prefix="$findings/" -print_final_stats=1 2>&1 |
    grep -E "DONE|stat::number_of_executed_units|stat::peak_rss|ERROR|SUMMARY|Test unit written" | tail -6 || true
}
# Two at a time: one per core.
{ run fuzz_image_load "$SEEDS/images"; run fuzz_archive_path "$SEEDS/paths"; } > "$BUILD/run-a.log" &
{ run fuzz_archive "$SEEDS/archives"; run fuzz_format_detection "$SEEDS/images"; } > "$BUILD/run-b.log" &
wait
cat "$BUILD/run-a.log" "$BUILD/run-b.log"
echo "findings (crashes, hangs, leaks): $(find "$BUILD/findings" -type f | wc -l) files in $BUILD/findings"
