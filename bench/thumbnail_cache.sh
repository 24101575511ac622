#!/usr/bin/env bash
# The thumbnail cache with 300 thumbnails of 130 x 98: looking all of them up (with and without
# their decode), the decode alone, storing them; the stored bytes a thumbnail.
#   bench/thumbnail_cache.sh [google-benchmark args...]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/scripts/setup.sh"
quorvix_run_benchmark "$ROOT" thumbnail_cache_bench "$@"
