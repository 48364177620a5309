#!/usr/bin/env bash
# Saves a PNG of every dialog and page of the resource packs under content/res, as a private
# Xvfb display shows them, into OUTDIR (default build/gallery), and prints how many.
#   scripts/dialog-gallery.sh [OUTDIR]
# BUILD names the build folder holding tools/qvgallery (default build/test, built when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${1:-build/gallery}
BUILD=${BUILD:-build/test}
if [ ! -x "$BUILD/tools/qvgallery" ]; then
  [ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_TESTS=ON >/dev/null
  cmake --build "$BUILD" --target qvgallery >/dev/null
fi
command -v Xvfb >/dev/null || { echo "Xvfb is missing (scripts/deps.sh installs it)" >&2; exit 1; }

# Xvfb picks a free display number itself and writes it once it accepts connections.
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -f "$fifo"' EXIT
if ! read -r -t 20 number <"$fifo"; then
  echo "Xvfb did not start" >&2
  exit 1
fi

mkdir -p "$OUT"
rm -f "$OUT"/*.png
env -u QV_HEADLESS DISPLAY=":$number" "$BUILD/tools/qvgallery" content/res "$OUT"
