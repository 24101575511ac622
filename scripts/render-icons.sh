#!/usr/bin/env bash
# Draws data/quorvix.svg into the PNG sizes of the hicolor theme (data/icons/SIZE/quorvix.png).
# Run after the drawing changes; the PNGs are kept in the repository.   scripts/render-icons.sh
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages librsvg2-bin
for size in 16 22 24 32 48 64 128 256 512; do
  mkdir -p "$ROOT/data/icons/$size"
  rsvg-convert -w "$size" -h "$size" "$ROOT/data/quorvix.svg" -o "$ROOT/data/icons/$size/quorvix.png"
done
echo "wrote data/icons/*/quorvix.png"
