#!/usr/bin/env bash
# Installs a build tree into a fresh prefix and checks what landed there:
#   check_install.sh <build folder> <version>
set -euo pipefail
BUILD=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cmake --install "$BUILD" --prefix "$WORK/usr" >/dev/null
# Every program and library the build puts into the program folder is installed with it.
while IFS= read -r -d '' f; do
  head -c 4 "$f" | grep -q ELF || continue
  name=${f#"$BUILD/dist/"}
  [ -f "$WORK/usr/lib/zovevevuv/$name" ] || { echo "check_install: $name is built but not installed" >&2; exit 1; }
done < <(find "$BUILD/dist" -type f -print0)
"$(dirname "$0")/check_layout.sh" "$WORK/usr" "$2"
