#!/usr/bin/env bash
# Checks a built package: check_deb.sh <zovevevuv_*.deb> <version>. Its control fields (Depends
# names run-time packages only), its maintainer scripts, the files it lists, and its unpacked
# tree as check_layout.sh checks an installed one.
set -euo pipefail
DEB=$1
VERSION=$2
fail() { echo "check_deb: $*" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

[ "$(dpkg-deb -f "$DEB" Package)" = zovevevuv ] || fail "the package is not called zovevevuv"
[ "$(dpkg-deb -f "$DEB" Version)" = "$VERSION" ] || fail "the package's version is not $VERSION"
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
NAMES=$(tr ',|' '\n' <<<"$DEPENDS" | awk 'NF { print $1 }')
# What dpkg-shlibdeps found, and what the program opens by name.
for p in libc6 libstdc++6 libcairo2 libxcb1 libgd3 libcurl4 libxkbcommon-x11-0 adduser; do
  grep -qxF "$p" <<<"$NAMES" || fail "Depends lacks $p: $DEPENDS"
done
# Nothing that only building or testing needs.
for name in $NAMES; do
  case "$name" in
    *-dev|build-essential|g++*|gcc*|clang*|cmake|ninja-build|pkg-config|postgresql*|odbc-postgresql|chromium*|\
    libreoffice*|nodejs|analog|webalizer|xvfb|xdotool|xclip|imagemagick|proftpd*|lighttpd|dnsmasq*|apache2-utils|\
    poppler-utils|python3*|libgtest*|libgmock*)
      fail "Depends names $name, which building or testing needs: $DEPENDS" ;;
  esac
done

dpkg-deb -e "$DEB" "$WORK/control"
for script in postinst prerm postrm; do
  [ -x "$WORK/control/$script" ] || fail "the $script script is missing or not executable"
done
grep -q 'adduser --system' "$WORK/control/postinst" || fail "postinst makes no system user"

LIST=$(dpkg -c "$DEB")
for entry in './usr/bin/quorvane -> ../lib/zovevevuv/quorvane' ./usr/lib/zovevevuv/quorvane \
             ./usr/lib/systemd/system/zovevevuv.service ./usr/share/applications/zovevevuv.desktop \
             ./usr/share/icons/hicolor/32x32/apps/zovevevuv.png; do
  grep -qF -- " $entry" <<<"$LIST" || fail "the package lacks $entry"
done
others=$(awk '$2 != "root/root"' <<<"$LIST")
[ -z "$others" ] || fail "files not owned by root: $others"
outside=$(awk '{ print $6 }' <<<"$LIST" | grep -v '^\./$' | grep -v '^\./usr/' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"

dpkg -x "$DEB" "$WORK/root"
"$(dirname "$0")/check_layout.sh" "$WORK/root/usr" "$VERSION"
echo "check_deb: $DEB is sound"
