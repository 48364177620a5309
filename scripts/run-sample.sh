#!/usr/bin/env bash
# Builds the optimised program folder, makes a web-log profile for the bundled sample log and a
# memorized report for it (scripts/sample-profile.sh), runs the report the way a command line asks for one
# (quorvane /rf "<profile file>" "<memorized report>") and prints where the report page is.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build run
BUILD=build/release
scripts/release-build.sh "$BUILD"
DIST="$(cd "$BUILD/dist" && pwd)"
scripts/sample-profile.sh "$DIST"
echo "Program folder: $DIST"
"$DIST/quorvane" /rf "SAMPLE.wlp" "SAMPLE.MSS"
echo "Report page: $DIST/Reports/Web Analysis/Sample/report.htm"
