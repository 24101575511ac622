#!/usr/bin/env bash
# Extracting the multi-volume RAR 5 sets of the test data (eight volumes; four, solid) through the
# libarchive reader against libarchive's own extraction of the same data joined into one volume
# (what bsdtar -xf does), in one process, alternating, 10 repetitions each.
#   bench/rar_volumes.sh [WORKDIR]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
WORK="${1:-/tmp/quorvix-bench-rar}"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" "${QUORVIX_BENCH_PACKAGES[@]}"
quorvix_build "$ROOT" "$ROOT/build/bench" Release -DQUORVIX_BENCH=ON -DQUORVIX_TESTS=OFF
DATA="$ROOT/tests/data/archives/rar"
# The volumes in order: name.rar, name.r00, name.r01, ... or name.part01.rar, name.part02.rar, ...
volumes() {
  if [ -f "$DATA/$1.rar" ]; then echo "$DATA/$1.rar" $(ls "$DATA/$1".r[0-9][0-9] | sort); else ls "$DATA/$1".part*.rar | sort; fi
}
for set in test_read_format_rar5_multiarchive test_read_format_rar5_multiarchive_solid; do
  mkdir -p "$WORK/$set"
  list=($(volumes "$set"))
  cat "${list[@]}" > "$WORK/$set/joined.rar"
  echo "== $set (${#list[@]} volumes)"
  "$ROOT/build/bench/bench/rar_volume_bench" "${list[0]}" "$WORK/$set/joined.rar" "$WORK/$set" \
    --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
done
rm -rf "$WORK"
