#!/usr/bin/env bash
# Builds the Debian package quorvix_VERSION_ARCH.deb from a release build made for /usr, with
# Debian's hardening flags, then checks it with lintian.
#   scripts/make-deb.sh [OUT-DIR]                  (./run.sh --package)
#   QUORVIX_PACKAGE_TREE=DIR scripts/make-deb.sh   packages a tree already built (the tests), unchecked
# The version is the project's (CMakeLists.txt); the dependencies are read off the shared
# libraries by dpkg-shlibdeps, plus what the programs load at run time (the 7-Zip plug-in).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT="$(mkdir -p "${1:-$ROOT}" && cd "${1:-$ROOT}" && pwd)"
source "$ROOT/scripts/setup.sh"
MAINTAINER="${QUORVIX_MAINTAINER:-The Quorvix developers <quorvix@example.org>}"

TREE="${QUORVIX_PACKAGE_TREE:-}"
if [ -z "$TREE" ]; then
  quorvix_install_packages "${QUORVIX_PACKAGES[@]}" dpkg-dev lintian appstream desktop-file-utils
  TREE="$ROOT/build/package"
  export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
  quorvix_build "$ROOT" "$TREE" Release -DQUORVIX_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
fi
VERSION="$(sed -n 's/^VERSION=//p' "$TREE/generated/package.env")"
RELEASED="$(sed -n 's/^RELEASED=//p' "$TREE/generated/package.env")"
HOMEPAGE="$(sed -n 's/^HOMEPAGE=//p' "$TREE/generated/package.env")"
ARCH="$(dpkg --print-architecture)"
[ -n "$VERSION" ] || { echo "make-deb: no project version in $TREE/generated/package.env" >&2; exit 1; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
STAGE="$WORK/quorvix"
DESTDIR="$STAGE" cmake --install "$TREE" --prefix /usr >/dev/null
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$STAGE/usr/bin/quorvix" "$STAGE/usr/bin/quorvix-tool"
gzip -9n "$STAGE"/usr/share/man/man1/*.1

DOC="$STAGE/usr/share/doc/quorvix"
mkdir -p "$DOC"
sed "s|@HOMEPAGE@|$HOMEPAGE|" "$ROOT/packaging/copyright" > "$DOC/copyright"
{
  echo "quorvix ($VERSION) unstable; urgency=medium"
  echo
  while IFS= read -r note; do echo "$note" | fold -s -w 74 | sed '1s/^/  * /; 2,$s/^/    /; s/ *$//'; done < "$ROOT/packaging/release-notes.txt"
  echo
  echo " -- $MAINTAINER  $(LC_ALL=C date -R -u -d "$RELEASED 12:00")"
} | gzip -9n > "$DOC/changelog.gz"

# Dependencies: what the programs link (dpkg-shlibdeps wants a debian/control to stand in).
mkdir -p "$WORK/shlibs/debian"
printf 'Source: quorvix\n\nPackage: quorvix\nArchitecture: any\n' > "$WORK/shlibs/debian/control"
LINKED="$(cd "$WORK/shlibs" && dpkg-shlibdeps -O "$STAGE/usr/bin/quorvix" "$STAGE/usr/bin/quorvix-tool" 2>/dev/null |
          sed -n 's/^shlibs:Depends=//p')"
[ -n "$LINKED" ] || { echo "make-deb: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

mkdir -p "$STAGE/DEBIAN"
cat > "$STAGE/DEBIAN/control" <<CONTROL
Package: quorvix
Version: $VERSION
Architecture: $ARCH
Maintainer: $MAINTAINER
Installed-Size: $(du -sk --exclude=DEBIAN "$STAGE" | cut -f1)
Depends: $LINKED, p7zip-full
Recommends: xdg-utils, adwaita-icon-theme
Section: graphics
Priority: optional
Homepage: $HOMEPAGE
Description: look at the pictures inside archives without unpacking them
 Quorvix opens zip, 7z, rar, tar, cab, iso, chm, lzh and epub archives, comic
 books and plain folders, and shows what is inside at once: a folder tree, a
 grid of thumbnails, a fitted preview, full screen and slideshow, and the
 information of each entry. What is chosen can be extracted.
 .
 The package also gives file managers the covers of comic books and archives
 of pictures as their thumbnails, and brings quorvix-tool, which lists,
 extracts and makes thumbnails from the command line.
CONTROL
(cd "$STAGE" && find usr -type f -printf '%P\n' | LC_ALL=C sort | sed 's|^|usr/|' | xargs -d '\n' md5sum) > "$STAGE/DEBIAN/md5sums"
find "$STAGE" -type d -exec chmod 0755 {} +
find "$STAGE/usr" -type f -exec chmod 0644 {} +
chmod 0755 "$STAGE/usr/bin/quorvix" "$STAGE/usr/bin/quorvix-tool"
chmod 0644 "$STAGE/DEBIAN/control" "$STAGE/DEBIAN/md5sums"

PACKAGE="$OUT/quorvix_${VERSION}_${ARCH}.deb"
dpkg-deb --root-owner-group -Zxz --build "$STAGE" "$PACKAGE" >/dev/null
echo "wrote $PACKAGE"
if [ -z "${QUORVIX_PACKAGE_TREE:-}" ]; then
  desktop-file-validate "$STAGE/usr/share/applications/quorvix.desktop"
  appstreamcli validate --no-net "$STAGE"/usr/share/metainfo/*.metainfo.xml
  lintian --fail-on error "$PACKAGE"
fi
