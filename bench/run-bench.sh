#!/usr/bin/env bash
# Writes the report of a generated combined log through the real program (quorvane /rf with a
# profile and a memorized report, as scripts/run-sample.sh makes them) and through qvreport, and
# runs Debian's analog (every report on) and webalizer on the same log; the tools take turns
# over several rounds. The program runs with one analysis worker, with the default workers,
# pinned to two cores and with two busy loops beside it; analog runs alone, pinned and beside
# the busy loops too, and each of those runs of the program is set against analog's in the same
# state. Prints the median wall time, CPU time, lines per second and peak memory of each, our
# ratios to analog with the goals, then times reverse look-ups against analog's and webalizer's
# (run-lookup-bench.sh). Not part of the test command.
#   QV_BENCH_LINES   lines to generate (default 1000000)
#   QV_BENCH_ROUNDS  rounds; each runs every tool once (default 3)
#   QV_BENCH_DIR     work folder (default: a new temporary folder, removed afterwards)
#   QV_BENCH_CPUS    cores every run is kept to (taskset list, e.g. "0,1"; default: all)
#   QV_BENCH_LOCK    a lock file held (flock) through each round, so timings of several people on
#                    one machine never overlap (default: none)
#   QV_BENCH_LOOKUPS 0 skips the reverse look-up benchmark at the end (default 1)
set -euo pipefail
cd "$(dirname "$0")/.."
LINES="${QV_BENCH_LINES:-1000000}"
ROUNDS="${QV_BENCH_ROUNDS:-3}"
CPUS="${QV_BENCH_CPUS:-}"
LOCK="${QV_BENCH_LOCK:-}"
case "$ROUNDS" in '' | *[!0-9]* | 0) echo "QV_BENCH_ROUNDS must be a whole number above 0" >&2; exit 2 ;; esac
case "$CPUS" in *[!0-9,-]*) echo "QV_BENCH_CPUS is a core list such as 0,1 or 2-7" >&2; exit 2 ;; esac
# The two cores of the pinned runs.
PAIR=0,1

scripts/deps.sh
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
missing=""
for p in analog webalizer time; do dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"; done
if [ -n "$missing" ]; then
  $SUDO apt-get update -qq && $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
fi

BUILD=build/release
scripts/release-build.sh "$BUILD" >/dev/null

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

# analog with every report on, as a user sets it: Debian's /etc/analog.cfg with any report it
# turns off turned on again and ALL and ALLCHART added (Debian's file turns them all on already,
# so the settings are the ones analog uses by default), read instead of the default settings
# (-G), without the log files it names; then ours. The log is named on the command line.
ANALOG_REPORTS="GENERAL YEARLY QUARTERLY MONTHLY WEEKLY DAILYREP DAILYSUM HOURLYREP HOURLYSUM WEEKHOUR
QUARTERREP QUARTERSUM FIVEREP FIVESUM HOST REDIRHOST FAILHOST ORGANISATION DOMAIN REQUEST DIRECTORY
FILETYPE SIZE PROCTIME REDIR FAILURE REFERRER REFSITE SEARCHQUERY SEARCHWORD INTSEARCHQUERY
INTSEARCHWORD REDIRREF FAILREF BROWSERREP BROWSERSUM OSREP VHOST REDIRVHOST FAILVHOST USER REDIRUSER
FAILUSER STATUS"
{
  [ -r /etc/analog.cfg ] && awk -v names="$ANALOG_REPORTS" '
    BEGIN { n = split(names, r, /[ \n]+/); for (i = 1; i <= n; ++i) on[r[i]] = 1; on["ALL"] = 1; on["ALLCHART"] = 1 }
    { k = toupper($1) }
    k == "LOGFILE" { next }
    (k in on) && toupper($2) == "OFF" { print $1 " ON"; next }
    { print }' /etc/analog.cfg
  echo "ALL ON"
  echo "ALLCHART ON"
  for r in $ANALOG_REPORTS; do echo "$r ON"; done
  echo "OUTFILE $WORK/analog/Report.html"
  echo "LOGFORMAT COMBINED"
  echo "CHARTDIR $WORK/analog/"
  echo "LOCALCHARTDIR $WORK/analog/"
} >"$WORK/analog.cfg"
# webalizer gets settings of its own, so it neither reads the system's settings nor writes its
# history into system folders.
cat > "$WORK/webalizer.conf" <<CFG
OutputDir $WORK/webalizer
HistoryName $WORK/webalizer/webalizer.hist
Incremental no
DNSChildren 0
CFG
mkdir -p "$WORK/analog" "$WORK/webalizer"

# Each tool is a command run in a state: alone, pinned to two cores (-pin2), or with two busy
# loops beside it (-busy2). quorvane-w1 runs one analysis worker, quorvane the default count.
TOOLS=(quorvane-w1 quorvane qvreport analog webalizer quorvane-pin2 analog-pin2 quorvane-busy2 analog-busy2)
. bench/busy-loops.sh
if [ -n "${QV_BENCH_DIR:-}" ]; then trap 'stop_busy' EXIT; else trap 'stop_busy; rm -rf "$WORK"' EXIT; fi
# run NAME: runs the tool once; its seconds, peak resident kilobytes and user and system CPU
# seconds go to $WORK/NAME.times.
run() {
  local name="$1" cmd pin=()
  [ -n "$CPUS" ] && pin=(taskset -c "$CPUS")
  case "$name" in
    *-pin2) pin=(taskset -c "$PAIR") ;;
  esac
  case "${name%-*2}" in
    quorvane) cmd=(env -u QV_ANALYSIS_WORKERS "$DIST/quorvane" /rf BENCH.wlp BENCH.MSS) ;;
    quorvane-w1) cmd=(env QV_ANALYSIS_WORKERS=1 "$DIST/quorvane" /rf BENCH.wlp BENCH.MSS) ;;
    qvreport) cmd=(env QV_PROGRAM_DIR="$DIST" "$DIST/qvreport" --title Benchmark "$LOG" "$WORK/qvreport") ;;
    analog) cmd=(analog -G "+g$WORK/analog.cfg" "$LOG") ;;
    webalizer) cmd=(webalizer -c "$WORK/webalizer.conf" -Q -F clf "$LOG") ;;
  esac
  case "$name" in
    *-busy2)
      start_busy "${pin[@]}" ;;
  esac
  if ! "${pin[@]}" /usr/bin/time -f "%e %M %U %S" -o "$WORK/$name.time" "${cmd[@]}" >"$WORK/$name.out" 2>"$WORK/$name.err"; then
    stop_busy; echo "$name failed:"; cat "$WORK/$name.err"; exit 1
  fi
  stop_busy
  tail -n 1 "$WORK/$name.time" >>"$WORK/$name.times"
}
# The report the program wrote names its pictures; a run without one measured nothing.
check_quorvane() {
  grep -q 'report00\.gif' "$WORK/quorvane/report.htm" 2>/dev/null || {
    echo "quorvane wrote no report:"; cat "$WORK/$1.out" "$WORK/$1.err"; exit 1; }
}
# round R: every tool once, starting one further on each round, so that a busy spell of the
# machine falls on all of them.
round() {
  local r="$1" i t
  for ((i = 0; i < ${#TOOLS[@]}; ++i)); do
    t="${TOOLS[(i + r) % ${#TOOLS[@]}]}"
    case "$t" in quorvane*) rm -f "$WORK/quorvane/report.htm" ;; esac
    run "$t"
    case "$t" in quorvane*) check_quorvane "$t" ;; esac
  done
}

# locked COMMAND...: runs the command holding the lock, when one is named.
locked() {
  if [ -z "$LOCK" ]; then "$@"; return; fi
  local fd
  exec {fd}>"$LOCK"
  flock "$fd"
  "$@"
  exec {fd}>&-
}
# The first run of a fresh program folder sets it up (first-use settings, the font caches):
# each tool runs once unmeasured.
warm_up() {
  local t
  for t in quorvane-w1 qvreport analog webalizer; do
    rm -f "$WORK/quorvane/report.htm"
    run "$t"
  done
}
locked warm_up
for t in "${TOOLS[@]}"; do rm -f "$WORK/$t.times"; done
for ((r = 0; r < ROUNDS; ++r)); do
  locked round "$r"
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
# verdict VALUE GOAL: whether a ratio meets its goal.
verdict() { awk -v v="$1" -v g="$2" 'BEGIN { print (v <= g ? "met" : "not met") }'; }

declare -A SECS KB CPU
for t in "${TOOLS[@]}"; do
  SECS[$t]=$(median "$WORK/$t.times" 1)
  KB[$t]=$(median "$WORK/$t.times" 2)
  # user plus system CPU of each run
  awk '{ printf "%.2f\n", $3 + $4 }' "$WORK/$t.times" >"$WORK/$t.cpu"
  CPU[$t]=$(median "$WORK/$t.cpu" 1)
done

printf '%s lines, %.1f MB of log, median of %s rounds%s\n\n' "$LINES" "$(awk -v b="$BYTES" 'BEGIN { print b / 1048576 }')" "$ROUNDS" \
  "${CPUS:+, every run on cores $CPUS}"
printf '%-15s %8s %8s %13s %8s   %s\n' tool seconds "CPU s" lines/second "peak MB" "seconds of each round"
for t in "${TOOLS[@]}"; do
  # A run under the clock's resolution counts as 0.01 s.
  awk -v t="$t" -v s="${SECS[$t]}" -v c="${CPU[$t]}" -v k="${KB[$t]}" -v n="$LINES" \
    -v all="$(cut -d' ' -f1 "$WORK/$t.times" | paste -sd' ')" \
    'BEGIN { if (s < 0.01) s = 0.01; printf "%-15s %8.2f %8.2f %13.0f %8.1f   %s\n", t, s, c, n / s, k / 1024, all }'
done
echo
echo "Against analog (every report on), each in the same state:"
# goal LABEL VALUE GOAL
goal() { printf '  %-52s %5s (goal <= %s: %s)\n' "$1" "$2" "$3" "$(verdict "$2" "$3")"; }
goal "one worker (QV_ANALYSIS_WORKERS=1), time" "$(ratio "${SECS[quorvane-w1]}" "${SECS[analog]}")" 1.00
goal "one worker (QV_ANALYSIS_WORKERS=1), CPU time" "$(ratio "${CPU[quorvane-w1]}" "${CPU[analog]}")" 1.00
goal "default workers, time" "$(ratio "${SECS[quorvane]}" "${SECS[analog]}")" 0.25
goal "pinned to two cores (taskset -c $PAIR), time" "$(ratio "${SECS[quorvane-pin2]}" "${SECS[analog-pin2]}")" 0.60
goal "two busy loops beside it, time" "$(ratio "${SECS[quorvane-busy2]}" "${SECS[analog-busy2]}")" 0.35
goal "default workers, peak memory" "$(ratio "${KB[quorvane]}" "${KB[analog]}")" 0.50
goal "one worker, peak memory" "$(ratio "${KB[quorvane-w1]}" "${KB[analog]}")" 0.50
printf '  %-52s %5s, CPU time %s, peak memory %s\n' "qvreport (default workers), time" \
  "$(ratio "${SECS[qvreport]}" "${SECS[analog]}")" "$(ratio "${CPU[qvreport]}" "${CPU[analog]}")" "$(ratio "${KB[qvreport]}" "${KB[analog]}")"
printf '  %-52s %5s, peak memory %s\n' "quorvane (default workers) / webalizer, time" \
  "$(ratio "${SECS[quorvane]}" "${SECS[webalizer]}")" "$(ratio "${KB[quorvane]}" "${KB[webalizer]}")"

[ "${QV_BENCH_LOOKUPS:-1}" = 0 ] && exit 0
# Reverse look-ups of the program, analog and webalizer against one local DNS server.
echo
QV_BENCH_BUILD="$BUILD" QV_BENCH_DIR="$WORK/lookups" QV_BENCH_ROUNDS="$ROUNDS" bench/run-lookup-bench.sh
