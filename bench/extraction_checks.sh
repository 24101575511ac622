#!/usr/bin/env bash
# What extracting photos.zip costs now against an earlier commit (default: the last one before
# items were checked against their listed sizes, put in place without replacing, and given their
# stored dates): extract_bench of both, timed by hyperfine (24 runs each, alternating), the
# destination emptied before every run.   bench/extraction_checks.sh [BASE-REV] [CORPUS-DIR]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BASE="${1:-ac6af54}"
CORPUS="${2:-/tmp/quorvix-corpus}"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" "${QUORVIX_BENCH_PACKAGES[@]}" \
  imagemagick libvips-tools libimage-exiftool-perl
[ -f "$CORPUS/photos.zip" ] || "$ROOT/bench/make-corpus.sh" "$CORPUS"
quorvix_build "$ROOT" "$ROOT/build/bench" Release -DQUORVIX_BENCH=ON -DQUORVIX_TESTS=OFF
OLD_TREE="$(mktemp -d)"
trap 'git -C "$ROOT" worktree remove --force "$OLD_TREE"; rm -rf /tmp/quorvix-checks' EXIT
git -C "$ROOT" worktree add --detach "$OLD_TREE" "$BASE" >/dev/null
cmake -S "$OLD_TREE" -B "$OLD_TREE/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVIX_BENCH=ON -DQUORVIX_TESTS=OFF >/dev/null
cmake --build "$OLD_TREE/build" --target extract_bench
export QT_QPA_PLATFORM=offscreen
NEW="$ROOT/build/bench/bench/extract_bench"
OLD="$OLD_TREE/build/bench/extract_bench"
OUT=/tmp/quorvix-checks
mkdir -p "$OUT"
hyperfine --runs 24 --warmup 1 \
  --prepare "rm -rf $OUT/old $OUT/new && sync" \
  -n "extraction, $BASE" "$OLD $CORPUS/photos.zip $OUT/old" \
  -n "extraction, this tree" "$NEW $CORPUS/photos.zip $OUT/new"
