#!/usr/bin/env bash
# Image core speed: shrinking a 4000 x 3000 bitmap to fit 260 x 260 with rfFastLinear against
# QImage smooth scaling, and loading a 4000 x 3000 24-bit BMP through TOvantaIO against reading
# its bytes.  bench/image_core.sh [google-benchmark args...]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/scripts/setup.sh"
quorvix_run_benchmark "$ROOT" image_bench "$@"
