#!/usr/bin/env bash
# Installs what is missing, builds a release tree and starts Quorvix.
#   ./run.sh [ARCHIVE | ARCHIVE/FOLDER/ | FOLDER | PICTURE]
#   ./run.sh --install     also puts Quorvix into ~/.local (no root): the programs, the desktop
#                          file, the icons and the archive types, so file managers offer
#                          "Open with Quorvix", the thumbnailer that shows covers of comic books
#                          in file managers, and the manual pages
#   ./run.sh --uninstall   takes all of that out again
#   ./run.sh --package     builds the Debian package quorvix_VERSION_ARCH.deb here (scripts/make-deb.sh),
#                          checked by lintian; install it with: apt-get install ./quorvix_*.deb
set -euo pipefail
ROOT="$(cd "$(dirname "$0")" && pwd)"
source "$ROOT/scripts/setup.sh"
PREFIX="${QUORVIX_PREFIX:-$HOME/.local}"
LIST="$PREFIX/share/quorvix/installed-files.txt"

refresh_desktop_databases() {
  command -v update-mime-database >/dev/null && update-mime-database "$PREFIX/share/mime" >/dev/null 2>&1 || true
  command -v update-desktop-database >/dev/null && update-desktop-database "$PREFIX/share/applications" >/dev/null 2>&1 || true
  command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t "$PREFIX/share/icons/hicolor" >/dev/null 2>&1 || true
}

case "${1:-}" in
  --install)
    quorvix_install_packages "${QUORVIX_PACKAGES[@]}" desktop-file-utils shared-mime-info
    quorvix_build "$ROOT" "$ROOT/build/release" Release
    cmake --install "$ROOT/build/release" --prefix "$PREFIX" >/dev/null
    mkdir -p "$(dirname "$LIST")"
    { cat "$ROOT/build/release/install_manifest.txt"; echo; echo "$LIST"; } | sed '/^$/d' > "$LIST"
    refresh_desktop_databases
    echo "Installed into $PREFIX: $(grep -c . "$LIST") files (listed in $LIST)"
    ;;
  --package)
    exec "$ROOT/scripts/make-deb.sh" "$ROOT"
    ;;
  --uninstall)
    if [ ! -f "$LIST" ]; then echo "Nothing installed in $PREFIX"; exit 0; fi
    while IFS= read -r file; do
      [ -n "$file" ] && rm -f -- "$file"
    done < "$LIST"
    rmdir "$(dirname "$LIST")" 2>/dev/null || true
    refresh_desktop_databases
    echo "Removed Quorvix from $PREFIX"
    ;;
  *)
    quorvix_install_packages "${QUORVIX_PACKAGES[@]}"
    quorvix_build "$ROOT" "$ROOT/build/release" Release
    exec "$ROOT/build/release/src/app/quorvix" "$@"
    ;;
esac
