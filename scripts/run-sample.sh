#!/usr/bin/env bash
# Builds the optimised program folder, makes a web-log profile for the bundled sample log and a
# memorized report for it, runs the report the way a command line asks for one
# (quorvane /rf "<profile file>" "<memorized report>") and prints where the report page is.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
DIST="$(cd "$BUILD/dist" && pwd)"
DATA="$DIST/qvm_site/datfiles"
OUT="$DIST/Reports/Sample"
LOG="$(pwd)/content/samples/access.log"
mkdir -p "$DATA" "$OUT"
# The profile and the memorized report are the module's own text files (CR LF lines).
printf '[Profile]\r\nVersion=4\r\nDescription=Bundled sample log\r\nLogFilePath=%s\r\n' "$LOG" >"$DATA/SAMPLE.wlp"
printf '[General]\r\nDescription=Sample site report\r\n\r\n[Range]\r\nOrderBy=0\r\nReportRange=0\r\n\r\n[Style]\r\nReportLanguage=English\r\nReportStyle=Standard\r\n\r\n[SaveAs]\r\nSaveReportAs=%s\r\n\r\n[Content]\r\n' \
  "$OUT/report.htm" >"$DATA/SAMPLE.MSS"
chmod 600 "$DATA/SAMPLE.wlp" "$DATA/SAMPLE.MSS"
echo "Program folder: $DIST"
"$DIST/quorvane" /rf "SAMPLE.wlp" "SAMPLE.MSS"
echo "Report page: $OUT/report.htm"
