#!/usr/bin/env bash
# Builds the optimised program folder, writes the report of the bundled sample log into its
# Reports folder and prints where the report page is.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
DIST="$(cd "$BUILD/dist" && pwd)"
OUT="$DIST/Reports/Sample"
echo "Program folder: $DIST"
REPORT="$("$DIST/qvreport" --title "Sample site report" --description "Bundled sample log" \
  content/samples/access.log "$OUT")"
echo "Report folder: $OUT"
echo "Report page: $REPORT"
