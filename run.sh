#!/usr/bin/env bash
# Installs what is missing, builds a release tree and starts Quorvix.  ./run.sh [ARCHIVE]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")" && pwd)"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}"
quorvix_build "$ROOT" "$ROOT/build/release" Release
exec "$ROOT/build/release/src/app/quorvix" "$@"
