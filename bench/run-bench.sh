#!/usr/bin/env bash
# Writes the summary report of a generated 1,000,000-line combined log with qvreport and runs
# Debian's analog and webalizer on the same log; prints wall time, lines per second and peak
# memory of each, and our ratios to analog. Not part of the test command.
#   QV_BENCH_LINES  lines to generate (default 1000000)
#   QV_BENCH_DIR    work folder (default: a new temporary folder, removed afterwards)
set -euo pipefail
cd "$(dirname "$0")/.."
LINES="${QV_BENCH_LINES:-1000000}"

scripts/deps.sh
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
missing=""
for p in analog webalizer time; do dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"; done
if [ -n "$missing" ]; then
  $SUDO apt-get update -qq && $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
fi

BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" >/dev/null

if [ -n "${QV_BENCH_DIR:-}" ]; then WORK="$QV_BENCH_DIR"; mkdir -p "$WORK"
else WORK="$(mktemp -d)"; trap 'rm -rf "$WORK"' EXIT; fi
# A private copy of the program folder: reports and settings are written under it.
rm -rf "$WORK/dist" && cp -a "$BUILD/dist" "$WORK/dist"
LOG="$WORK/bench.log"
"$BUILD/bench/qvloggen" --format combined --lines "$LINES" --days 28 --seed 1 --out "$LOG"
BYTES=$(stat -c %s "$LOG")

# analog reads its full default report settings from /etc/analog.cfg, then ours; the log named on
# the command line replaces the log files the system settings name.
cat > "$WORK/analog.cfg" <<CFG
OUTFILE $WORK/analog/Report.html
LOGFORMAT COMBINED
CHARTDIR $WORK/analog/
LOCALCHARTDIR $WORK/analog/
CFG
# webalizer gets settings of its own, so it neither reads the system's settings nor writes its
# history into system folders.
cat > "$WORK/webalizer.conf" <<CFG
OutputDir $WORK/webalizer
HistoryName $WORK/webalizer/webalizer.hist
Incremental no
DNSChildren 0
CFG
mkdir -p "$WORK/analog" "$WORK/webalizer"

# measure NAME COMMAND...: runs the command once, keeps seconds and peak resident kilobytes.
declare -A SECS KB
measure() {
  local name="$1"; shift
  /usr/bin/time -f "%e %M" -o "$WORK/$name.time" "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" || {
    echo "$name failed:"; cat "$WORK/$name.err"; exit 1; }
  read -r SECS[$name] KB[$name] < <(tail -n 1 "$WORK/$name.time")
}
measure qvreport env QV_PROGRAM_DIR="$WORK/dist" "$WORK/dist/qvreport" --title "Benchmark" "$LOG" "$WORK/qvreport"
measure analog analog "+g$WORK/analog.cfg" "$LOG"
measure webalizer webalizer -c "$WORK/webalizer.conf" -Q -F clf "$LOG"

# ratio A B: A / B with two decimals (awk: bc is not on a fresh system).
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

printf '%s lines, %.1f MB of log\n\n' "$LINES" "$(awk -v b="$BYTES" 'BEGIN { print b / 1048576 }')"
printf '%-10s %9s %14s %12s\n' tool seconds lines/second "peak MB"
for t in qvreport analog webalizer; do
  # A run under the clock's resolution counts as 0.01 s.
  awk -v t="$t" -v s="${SECS[$t]}" -v k="${KB[$t]}" -v n="$LINES" \
    'BEGIN { if (s < 0.01) s = 0.01; printf "%-10s %9.2f %14.0f %12.1f\n", t, s, n / s, k / 1024 }'
done
echo
printf 'qvreport / analog: time %s (goal <= 0.50), peak memory %s (goal <= 1.00)\n' \
  "$(ratio "${SECS[qvreport]}" "${SECS[analog]}")" "$(ratio "${KB[qvreport]}" "${KB[analog]}")"
printf 'qvreport / webalizer: time %s, peak memory %s\n' \
  "$(ratio "${SECS[qvreport]}" "${SECS[webalizer]}")" "$(ratio "${KB[qvreport]}" "${KB[webalizer]}")"
