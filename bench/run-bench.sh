#!/usr/bin/env bash
# Writes the report of a generated combined log through the real program (quorvane /rf with a
# profile and a memorized report, as scripts/run-sample.sh makes them) and through qvreport, and
# runs Debian's analog and webalizer on the same log; the tools take turns over several rounds.
# Prints the median wall time, lines per second and peak memory of each, and our ratios to
# analog; then times reverse look-ups against analog's and webalizer's (run-lookup-bench.sh).
# Not part of the test command.
#   QV_BENCH_LINES   lines to generate (default 1000000)
#   QV_BENCH_ROUNDS  rounds; each runs every tool once (default 3)
#   QV_BENCH_DIR     work folder (default: a new temporary folder, removed afterwards)
#   QV_BENCH_WORKERS analysis worker counts the program runs with, e.g. "1 default" (default:
#                    "default", the machine's cores); each count is a tool of its own
set -euo pipefail
cd "$(dirname "$0")/.."
LINES="${QV_BENCH_LINES:-1000000}"
ROUNDS="${QV_BENCH_ROUNDS:-3}"
case "$ROUNDS" in '' | *[!0-9]* | 0) echo "QV_BENCH_ROUNDS must be a whole number above 0" >&2; exit 2 ;; esac
# "quorvane" runs with the default worker count, "quorvane-wN" with QV_ANALYSIS_WORKERS=N.
PROGRAM_TOOLS=()
for w in ${QV_BENCH_WORKERS:-default}; do
  case "$w" in
    default) PROGRAM_TOOLS+=(quorvane) ;;
    *[!0-9]* | 0) echo "QV_BENCH_WORKERS holds whole numbers above 0 or \"default\"" >&2; exit 2 ;;
    *) PROGRAM_TOOLS+=("quorvane-w$w") ;;
  esac
done
[ ${#PROGRAM_TOOLS[@]} -gt 0 ] || { echo "QV_BENCH_WORKERS names no worker count" >&2; exit 2; }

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

if [ -n "${QV_BENCH_DIR:-}" ]; then WORK="$(mkdir -p "$QV_BENCH_DIR" && cd "$QV_BENCH_DIR" && pwd)"
else WORK="$(mktemp -d)"; trap 'rm -rf "$WORK"' EXIT; fi
# A private copy of the program folder: reports and settings are written under it.
rm -rf "$WORK/dist" && cp -a "$BUILD/dist" "$WORK/dist"
DIST="$WORK/dist"
LOG="$WORK/bench.log"
"$BUILD/bench/qvloggen" --format combined --lines "$LINES" --days 28 --seed 1 --out "$LOG"
BYTES=$(stat -c %s "$LOG")

# The program's report: a web-log profile of the log and a memorized report of the whole log in
# the standard style (the module's own text files, CR LF lines), run as a command line asks.
DATA="$DIST/qvm_site/datfiles"
mkdir -p "$DATA" "$WORK/quorvane"
printf '[Profile]\r\nVersion=4\r\nDescription=Benchmark log\r\nLogFilePath=%s\r\n' "$LOG" >"$DATA/BENCH.wlp"
printf '[General]\r\nDescription=Benchmark report\r\n\r\n[Range]\r\nOrderBy=0\r\nReportRange=0\r\n\r\n[Style]\r\nReportLanguage=English\r\nReportStyle=Standard\r\n\r\n[SaveAs]\r\nSaveReportAs=%s\r\n\r\n[Content]\r\n' \
  "$WORK/quorvane/report.htm" >"$DATA/BENCH.MSS"
chmod 600 "$DATA/BENCH.wlp" "$DATA/BENCH.MSS"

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

TOOLS=("${PROGRAM_TOOLS[@]}" qvreport analog webalizer)
# run NAME: runs the tool once; its seconds and peak resident kilobytes go to $WORK/NAME.times.
run() {
  local name="$1" cmd
  case "$name" in
    quorvane) cmd=(env -u QV_ANALYSIS_WORKERS "$DIST/quorvane" /rf BENCH.wlp BENCH.MSS) ;;
    quorvane-w*) cmd=(env QV_ANALYSIS_WORKERS="${name#quorvane-w}" "$DIST/quorvane" /rf BENCH.wlp BENCH.MSS) ;;
    qvreport) cmd=(env QV_PROGRAM_DIR="$DIST" "$DIST/qvreport" --title Benchmark "$LOG" "$WORK/qvreport") ;;
    analog) cmd=(analog "+g$WORK/analog.cfg" "$LOG") ;;
    webalizer) cmd=(webalizer -c "$WORK/webalizer.conf" -Q -F clf "$LOG") ;;
  esac
  /usr/bin/time -f "%e %M" -o "$WORK/$name.time" "${cmd[@]}" >"$WORK/$name.out" 2>"$WORK/$name.err" || {
    echo "$name failed:"; cat "$WORK/$name.err"; exit 1; }
  tail -n 1 "$WORK/$name.time" >>"$WORK/$name.times"
}
# The report the program wrote names its pictures; a run without one measured nothing.
check_quorvane() {
  grep -q 'report00\.gif' "$WORK/quorvane/report.htm" 2>/dev/null || {
    echo "quorvane wrote no report:"; cat "$WORK/quorvane.out" "$WORK/quorvane.err"; exit 1; }
}

for t in "${TOOLS[@]}"; do rm -f "$WORK/$t.times"; done
# The tools take turns, each round starting one further on, so a busy spell of the machine
# falls on all of them.
for ((r = 0; r < ROUNDS; ++r)); do
  for ((i = 0; i < ${#TOOLS[@]}; ++i)); do
    t="${TOOLS[(i + r) % ${#TOOLS[@]}]}"
    case "$t" in quorvane*) rm -f "$WORK/quorvane/report.htm" ;; esac
    run "$t"
    case "$t" in quorvane*) check_quorvane ;; esac
  done
  echo "round $((r + 1)) of $ROUNDS done" >&2
done

# median FILE COLUMN: the median of a column of numbers (the mean of the middle two when even).
median() {
  sort -g -k"$2,$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END {
    if (NR == 0) { print 0; exit }
    printf "%.3f", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
# ratio A B: A / B with two decimals (awk: bc is not on a fresh system).
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

declare -A SECS KB
for t in "${TOOLS[@]}"; do
  SECS[$t]=$(median "$WORK/$t.times" 1)
  KB[$t]=$(median "$WORK/$t.times" 2)
done

printf '%s lines, %.1f MB of log, median of %s rounds\n\n' "$LINES" "$(awk -v b="$BYTES" 'BEGIN { print b / 1048576 }')" "$ROUNDS"
printf '%-10s %9s %14s %12s   %s\n' tool seconds lines/second "peak MB" "seconds of each round"
for t in "${TOOLS[@]}"; do
  # A run under the clock's resolution counts as 0.01 s.
  awk -v t="$t" -v s="${SECS[$t]}" -v k="${KB[$t]}" -v n="$LINES" -v all="$(cut -d' ' -f1 "$WORK/$t.times" | paste -sd' ')" \
    'BEGIN { if (s < 0.01) s = 0.01; printf "%-10s %9.2f %14.0f %12.1f   %s\n", t, s, n / s, k / 1024, all }'
done
echo
for t in "${PROGRAM_TOOLS[@]}" qvreport; do
  printf '%s / analog: time %s (goal <= 0.50), peak memory %s (goal <= 1.00)\n' "$t" \
    "$(ratio "${SECS[$t]}" "${SECS[analog]}")" "$(ratio "${KB[$t]}" "${KB[analog]}")"
done
for t in "${PROGRAM_TOOLS[@]}"; do
  printf '%s / webalizer: time %s, peak memory %s\n' "$t" \
    "$(ratio "${SECS[$t]}" "${SECS[webalizer]}")" "$(ratio "${KB[$t]}" "${KB[webalizer]}")"
done

# Reverse look-ups of the program, analog and webalizer against one local DNS server.
echo
QV_BENCH_BUILD="$BUILD" QV_BENCH_DIR="$WORK/lookups" QV_BENCH_ROUNDS="$ROUNDS" bench/run-lookup-bench.sh
