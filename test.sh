#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.  ./test.sh [--sanitize] [ctest args...]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")" && pwd)"
source "$ROOT/scripts/setup.sh"

DIR="$ROOT/build/release"
TYPE=Release
EXTRA=()
if [ "${1:-}" = "--sanitize" ]; then
  shift
  DIR="$ROOT/build/sanitize"
  TYPE=RelWithDebInfo
  EXTRA=(-DQUORVIX_SANITIZE=ON)
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi

quorvix_install_packages "${QUORVIX_PACKAGES[@]}"
quorvix_build "$ROOT" "$DIR" "$TYPE" "${EXTRA[@]}"
export QT_QPA_PLATFORM=offscreen
cd "$DIR"
ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"
