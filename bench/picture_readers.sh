#!/usr/bin/env bash
# The TIFF, WebP, HEIC and AVIF readers against libtiff, libwebp and libheif alone on the same
# 12-megapixel pictures (made in memory), and HEIC thumbnails from the embedded thumbnail against
# a full decode: bench/picture_readers.sh [google-benchmark args...]
# Prints the mean, median and spread of 5 repetitions of each case.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/scripts/setup.sh"
quorvix_run_benchmark "$ROOT" picture_readers_bench "$@"
