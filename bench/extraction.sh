#!/usr/bin/env bash
# Extraction through the window's I/O object against `7z x` of the same archive to the same disk,
# timed side by side with hyperfine (the destination emptied before every run): photos.zip with
# its folders, photos.7z (solid), and 1,000 scattered items of a solid 7z of many.zip's 20,000
# files against `7z x` of the same list.   bench/extraction.sh [CORPUS-DIR] [WORKDIR]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CORPUS="${1:-/tmp/quorvix-corpus}"
WORK="${2:-/tmp/quorvix-bench-extract}"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" "${QUORVIX_BENCH_PACKAGES[@]}" \
  imagemagick libvips-tools libimage-exiftool-perl
quorvix_build "$ROOT" "$ROOT/build/bench" Release -DQUORVIX_BENCH=ON -DQUORVIX_TESTS=OFF
[ -f "$CORPUS/MANIFEST.txt" ] || "$ROOT/bench/make-corpus.sh" "$CORPUS"
export QT_QPA_PLATFORM=offscreen
BENCH="$ROOT/build/bench/bench/extract_bench"
mkdir -p "$WORK"
OUT="$WORK/out"

# A solid 7z of many.zip's files, and every 20th item path of it (1,000 scattered items).
if [ ! -f "$WORK/many.7z" ]; then
  rm -rf "$WORK/many"
  mkdir -p "$WORK/many"
  7z x -y -bd -o"$WORK/many" "$CORPUS/many.zip" >/dev/null
  (cd "$WORK/many" && 7z a -bd -mmt2 -ms=on "$WORK/many.7z" . >/dev/null)
  rm -rf "$WORK/many"
fi
7z l -slt "$WORK/many.7z" | sed -n 's/^Path = //p' | tail -n +2 | grep -v '/$' > "$WORK/all.txt"
python3 - "$WORK" <<'PY'
import os, sys
work = sys.argv[1]
files = [l.rstrip("\n") for l in open(os.path.join(work, "all.txt"))]
# folders have no extension in this corpus; keep files only
files = [f for f in files if "." in os.path.basename(f)]
with open(os.path.join(work, "list.txt"), "w") as out:
    out.write("\n".join(files[::20][:1000]) + "\n")
PY
echo "scattered items: $(wc -l < "$WORK/list.txt")"

run() {  # NAME RUNS ARCHIVE [LIST]   (writing 1 GB to a virtual disk varies: more runs where cheap)
  local name=$1 runs=$2 archive=$3 list=${4:-}
  echo "== $name"
  if [ -n "$list" ]; then
    hyperfine -w 1 -r "$runs" -N --prepare "sh -c 'rm -rf $OUT && sync'" \
      -n "7z x" "7z x -y -bd -o$OUT $archive @$list" \
      -n quorvix "$BENCH $archive $OUT $list"
  else
    hyperfine -w 1 -r "$runs" -N --prepare "sh -c 'rm -rf $OUT && sync'" \
      -n "7z x" "7z x -y -bd -o$OUT $archive" \
      -n quorvix "$BENCH $archive $OUT"
  fi
}
run "photos.zip (stored, with folders)" 15 "$CORPUS/photos.zip"
run "photos.7z (solid)" 3 "$CORPUS/photos.7z"
run "1,000 scattered items of a solid 7z of 20,000 files" 5 "$WORK/many.7z" "$WORK/list.txt"
rm -rf "$OUT"
