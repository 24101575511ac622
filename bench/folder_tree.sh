#!/usr/bin/env bash
# The folder tree (offscreen): rooting it at a zip of 100,000 items in 5,000 folders and at a zip
# whose root holds 40,000 folders, against building the catalogue's item table; expanding a
# folder of 20,000 sub-folders against QDir::entryList.   bench/folder_tree.sh [WORKDIR]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
WORK="${1:-/tmp/quorvix-bench-tree}"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" "${QUORVIX_BENCH_PACKAGES[@]}"
quorvix_build "$ROOT" "$ROOT/build/bench" Release -DQUORVIX_BENCH=ON -DQUORVIX_TESTS=OFF
mkdir -p "$WORK"
python3 - "$WORK" <<'PY'
import os, sys, zipfile
work = sys.argv[1]
def make(name, names):
    path = os.path.join(work, name)
    if os.path.exists(path):
        return
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for n in names:
            z.writestr(n, b"")
# 100,000 files in 5,000 folders (50 top folders of 100 each, 20 files a folder).
make("folders.zip", ["t%02d/f%03d/x%02d.jpg" % (i % 50, (i // 50) % 100, i // 5000) for i in range(100000)])
# 40,000 sibling folders under the root, one file each.
make("siblings.zip", ["s%05d/a.jpg" % i for i in range(40000)])
wide = os.path.join(work, "wide")
if not os.path.isdir(wide):
    for i in range(20000):
        os.makedirs(os.path.join(wide, "d%05d" % i))
PY
export QT_QPA_PLATFORM=offscreen
BENCH="$ROOT/build/bench/bench/tree_bench"
"$BENCH" root "$WORK/folders.zip"
"$BENCH" root "$WORK/siblings.zip"
"$BENCH" expand "$WORK/wide"
