#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.  ./test.sh [--sanitize | --tsan] [ctest args...]
# --sanitize: every test under AddressSanitizer and UndefinedBehaviorSanitizer (build/sanitize).
# --tsan: the threaded test groups (thumbnail engine and its cache, catalogues and readers, the thumbnail view's
#         loading, extraction and folder listings, the preview, archive entries) under
#         ThreadSanitizer (build/tsan).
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
  export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp"
fi

TARGETS=()
if [ "${1:-}" = "--tsan" ]; then
  shift
  DIR="$ROOT/build/tsan"
  TYPE=RelWithDebInfo
  EXTRA=(-DQUORVIX_TSAN=ON)
  TARGETS=(thumbnail_loader_test thumbnail_stores_test thumbnail_cache_test archive_reader_tests mview_loading_test extraction_test mview_load_controller_test ovanta_view_test
           archive_entry_loading_test folder_fill_test)
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/tests/tsan.supp"
fi

quorvix_install_packages "${QUORVIX_PACKAGES[@]}"
if [ ${#TARGETS[@]} -gt 0 ]; then
  cmake -S "$ROOT" -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE="$TYPE" "${EXTRA[@]}" >/dev/null
  cmake --build "$DIR" -j "$(nproc)" --target "${TARGETS[@]}"
  export QT_QPA_PLATFORM=offscreen
  cd "$DIR"
  exec ctest --output-on-failure -j "$(nproc)" --timeout 900 -E _NOT_BUILT "$@"
fi
quorvix_build "$ROOT" "$DIR" "$TYPE" "${EXTRA[@]}"
export QT_QPA_PLATFORM=offscreen
cd "$DIR"
ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"
