#!/usr/bin/env bash
# Peak memory of the trend database's daily update: one generated day of 10,000, 100,000 and
# 300,000 lines (a busy site: a new client for every third line) stored by qvtrendday into a
# fresh database; prints peak resident memory and the stored day's size. Not part of the tests.
#   QV_BENCH_DIR   work folder (default: a new temporary folder, removed afterwards)
#   QV_BENCH_DAYS  line counts of the days (default "10000 100000 300000")
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build/release
scripts/release-build.sh "$BUILD" >/dev/null

if [ -n "${QV_BENCH_DIR:-}" ]; then WORK="$QV_BENCH_DIR"; mkdir -p "$WORK"
else WORK="$(mktemp -d)"; trap 'rm -rf "$WORK"' EXIT; fi

printf '%-8s %9s %12s %14s\n' lines seconds "peak MB" "stored day MB"
for LINES in ${QV_BENCH_DAYS:-10000 100000 300000}; do
  LOG="$WORK/day$LINES.log"
  "$BUILD/bench/qvloggen" --format combined --lines "$LINES" --days 1 --hosts $((LINES / 3)) --seed 1 --out "$LOG"
  # A private copy of the program folder each time: the database is kept under it.
  rm -rf "$WORK/dist" && cp -a "$BUILD/dist" "$WORK/dist"
  QV_PROGRAM_DIR="$WORK/dist" /usr/bin/time -f "%e %M" -o "$WORK/time" "$BUILD/bench/qvtrendday" "$LOG" >/dev/null
  read -r SECS KB < <(tail -n 1 "$WORK/time")
  BYTES=$(find "$WORK/dist/qvm_site/datfiles" -name '[0-9a-f]*.dat' -path '*daily*' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  awk -v l="$LINES" -v s="$SECS" -v k="$KB" -v b="$BYTES" \
    'BEGIN { printf "%-8s %9.2f %12.1f %14.1f\n", l, s, k / 1024, b / 1048576 }'
done
