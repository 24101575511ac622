#!/usr/bin/env bash
# Reader speed against the bare libraries on the same bytes (JPEG 1/8 and full size, PNG RGBA,
# GIF animation): bench/codec_readers.sh [google-benchmark args...]
# Prints the mean, median and spread of 5 repetitions of each case.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/scripts/setup.sh"
quorvix_run_benchmark "$ROOT" codec_bench "$@"
