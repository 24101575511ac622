#!/usr/bin/env bash
# JPEG XL thumbnails through the front end against libjxl alone at the same 1:8 size, and the
# metadata panel's read of a camera JPEG: bench/camera_pictures.sh [google-benchmark args...]
# Prints the mean, median and spread of 5 repetitions of each case.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/scripts/setup.sh"
quorvix_run_benchmark "$ROOT" camera_pictures_bench "$@"
