#!/usr/bin/env bash
# Builds the optimised tree and the Debian package from it into build/package/
# (zovevevuv_<version>_<arch>.deb, installing under /usr), then checks the package: its files,
# its Depends, and the program run from its unpacked copy.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build package
BUILD=build/package
scripts/release-build.sh "$BUILD"
rm -f "$BUILD"/zovevevuv_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
DEB=$(echo "$BUILD"/zovevevuv_"$VERSION"_*.deb)
packaging/check_deb.sh "$DEB" "$VERSION"
echo "Package: $DEB"
