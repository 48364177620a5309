#!/usr/bin/env bash
# Installs a build tree into a fresh prefix and checks what landed there:
#   check_install.sh <build folder> <version>
set -euo pipefail
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cmake --install "$1" --prefix "$WORK/usr" >/dev/null
"$(dirname "$0")/check_layout.sh" "$WORK/usr" "$2"
