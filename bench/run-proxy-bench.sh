#!/usr/bin/env bash
# Times proxy reports of one generated traffic: Debian's calamaris on Squid's native access.log
# (it reads none of the proxy engine's line forms) and sarg on the bracketed (common log) form,
# and, when given, our proxy report command on a proxy form of the same traffic. Our side runs with
# the default workers, with one worker, pinned to two cores and with two busy loops beside it;
# calamaris runs alone, pinned and beside the busy loops too. The tools take turns over several
# rounds at each size; prints the median wall time, CPU time, lines per second and peak memory of
# each, and our ratios to the peers with the goals. Not part of the test command.
#   bench/run-proxy-bench.sh [COMMAND...]
#   COMMAND, or QV_PROXY_REPORT_CMD   our side: a command line run by bash with QV_BENCH_LOG (the
#                    log, in the form QV_BENCH_FORM), QV_BENCH_LINES and QV_BENCH_OUT (an empty
#                    folder for its report) in its environment; by default qvproxyreport, a whole
#                    report through relaycore's exports; "none": only the peers run
#   QV_ANALYSIS_WORKERS  the engine's threads for our side's default-workers runs (default: as the
#                    engine chooses); the one-worker runs always take 1
#   QV_BENCH_FORM    the form our side reads: proxy-bracketed (default), proxy-dayname,
#                    proxy-comma or proxy-w3c
#   QV_BENCH_SIZES   line counts (default "100000 1000000 3000000")
#   QV_BENCH_ROUNDS  rounds; each runs every tool once (default 3)
#   QV_BENCH_DIR     work folder (default: a new temporary folder, removed afterwards)
#   QV_BENCH_SARG    0 leaves sarg out (it takes minutes a round from 1,000,000 lines); default 1
set -euo pipefail
cd "$(dirname "$0")/.."
SIZES="${QV_BENCH_SIZES:-100000 1000000 3000000}"
ROUNDS="${QV_BENCH_ROUNDS:-3}"
FORM="${QV_BENCH_FORM:-proxy-bracketed}"
SARG="${QV_BENCH_SARG:-1}"
case "$SARG" in 0 | 1) ;; *) echo "QV_BENCH_SARG must be 0 or 1" >&2; exit 2 ;; esac
case "$ROUNDS" in '' | *[!0-9]* | 0) echo "QV_BENCH_ROUNDS must be a whole number above 0" >&2; exit 2 ;; esac
for n in $SIZES; do
  case "$n" in *[!0-9]* | 0) echo "QV_BENCH_SIZES holds whole numbers above 0" >&2; exit 2 ;; esac
done
[ -n "$SIZES" ] || { echo "QV_BENCH_SIZES names no size" >&2; exit 2; }
case "$FORM" in proxy-bracketed | proxy-dayname | proxy-comma | proxy-w3c) ;;
  *) echo "QV_BENCH_FORM must be proxy-bracketed, proxy-dayname, proxy-comma or proxy-w3c" >&2; exit 2 ;; esac
BUILD=build/release
OURS="${QV_PROXY_REPORT_CMD:-\"$PWD/$BUILD/bench/qvproxyreport\" \"\$QV_BENCH_LOG\" \"\$QV_BENCH_OUT\" \"$PWD/content\"}"
[ $# -gt 0 ] && OURS="$*"
[ "$OURS" = none ] && OURS=""

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
missing=""
for p in calamaris sarg time; do dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"; done
if [ -n "$missing" ]; then
  $SUDO apt-get update -qq && $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
fi

scripts/release-build.sh "$BUILD" qvloggen qvproxyreport >/dev/null

if [ -n "${QV_BENCH_DIR:-}" ]; then WORK="$(mkdir -p "$QV_BENCH_DIR" && cd "$QV_BENCH_DIR" && pwd)"
else WORK="$(mktemp -d)"; trap 'rm -rf "$WORK"' EXIT; fi

# sarg gets settings of its own: no name look-ups, its temporary files and report under $WORK.
mkdir -p "$WORK/sarg-tmp"
cat > "$WORK/sarg.conf" <<CFG
temporary_dir $WORK/sarg-tmp
resolve_ip no
date_format u
overwrite_report yes
lastlog 0
remove_temp_files yes
index yes
CFG

# Each tool runs in a state: alone, pinned to two cores (-pin2) or with two busy loops beside it
# (-busy2); ours-w1 is our side with one analysis worker.
TOOLS=(calamaris sarg calamaris-pin2 calamaris-busy2)
[ -n "$OURS" ] && TOOLS=(ours ours-w1 calamaris sarg ours-pin2 calamaris-pin2 ours-busy2 calamaris-busy2)
[ "$SARG" = 0 ] && TOOLS=("${TOOLS[@]/sarg/}") && read -ra TOOLS <<<"${TOOLS[*]}"
# The two cores of the pinned runs.
PAIR=0,1
. bench/busy-loops.sh
if [ -n "${QV_BENCH_DIR:-}" ]; then trap 'stop_busy' EXIT; else trap 'stop_busy; rm -rf "$WORK"' EXIT; fi

# run NAME LINES: runs the tool once; its seconds, peak resident kilobytes and user and system
# CPU seconds go to $WORK/NAME-LINES.times.
run() {
  local name="$1" lines="$2" out="$WORK/out-$1" pin=() workers=()
  rm -rf "$out" && mkdir -p "$out"
  case "$name" in *-pin2) pin=(taskset -c "$PAIR") ;; esac
  case "$name" in ours-w1) workers=(QV_ANALYSIS_WORKERS=1) ;; esac
  case "$name" in
    *-busy2)
      start_busy ;;
  esac
  local status=0 clock=(/usr/bin/time -f "%e %M %U %S" -o "$WORK/time")
  case "${name%-*}" in
    # Every report calamaris has short of its peak measurements, users named, no look-ups.
    calamaris)
      "${pin[@]}" "${clock[@]}" calamaris --all-useful-reports --requester-report-no-dns-lookup \
        --requester-report-use-user-info --input-format squid --output-format html \
        <"$WORK/squid-$lines.log" >"$out/index.html" 2>"$WORK/$name.err" || status=$? ;;
    sarg)
      "${clock[@]}" sarg -f "$WORK/sarg.conf" -l "$WORK/bracketed-$lines.log" -o "$out" \
        >"$WORK/$name.out" 2>"$WORK/$name.err" || status=$? ;;
    ours)
      env "${workers[@]}" QV_BENCH_LOG="$WORK/$FORM-$lines.log" QV_BENCH_FORM="$FORM" QV_BENCH_LINES="$lines" \
        QV_BENCH_OUT="$out" "${pin[@]}" "${clock[@]}" bash -c "$OURS" >"$WORK/$name.out" 2>"$WORK/$name.err" || status=$? ;;
  esac
  stop_busy
  if [ "$status" -ne 0 ] || [ -z "$(ls -A "$out")" ]; then
    echo "$name failed at $lines lines (status $status, report folder $( [ -z "$(ls -A "$out")" ] && echo empty || echo written)):"
    cat "$WORK/$name.err"; exit 1
  fi
  tail -n 1 "$WORK/time" >>"$WORK/$name-$lines.times"
}

# median FILE COLUMN: the median of a column of numbers (the mean of the middle two when even).
median() {
  sort -g -k"$2,$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END {
    if (NR == 0) { print 0; exit }
    printf "%.3f", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
# ratio A B: A / B with three decimals (awk: bc is not on a fresh system).
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }
# goal LABEL VALUE GOAL: a ratio with its goal and whether it is met.
goal() {
  printf '  %-46s %6s (goal <= %s: %s)\n' "$1" "$2" "$3" \
    "$(awk -v v="$2" -v g="$3" 'BEGIN { print (v <= g ? "met" : "not met") }')"
}

echo "machine: $(nproc) cores, load at start:$(uptime | sed 's/.*load average://')"
[ -n "$OURS" ] && echo "ours: $OURS (on the $FORM form)"
for lines in $SIZES; do
  # One traffic, written in each form a tool reads.
  FORMS="squid proxy-bracketed"
  [ -n "$OURS" ] && FORMS="$FORMS $FORM"
  for f in $FORMS; do
    name="$f"; [ "$f" = proxy-bracketed ] && name=bracketed
    [ -f "$WORK/$name-$lines.log" ] && continue
    "$BUILD/bench/qvloggen" --format "$f" --lines "$lines" --days 28 --seed 1 --hosts 2000 --sites 20000 \
      --out "$WORK/$name-$lines.log"
  done
  [ -e "$WORK/$FORM-$lines.log" ] || ln -sf "bracketed-$lines.log" "$WORK/$FORM-$lines.log"
  for t in "${TOOLS[@]}"; do rm -f "$WORK/$t-$lines.times"; done
  # The tools take turns, each round starting one further on, so a busy spell of the machine
  # falls on all of them.
  for ((r = 0; r < ROUNDS; ++r)); do
    for ((i = 0; i < ${#TOOLS[@]}; ++i)); do run "${TOOLS[(i + r) % ${#TOOLS[@]}]}" "$lines"; done
    echo "$lines lines: round $((r + 1)) of $ROUNDS done" >&2
  done

  declare -A SECS KB CPU
  for t in "${TOOLS[@]}"; do
    SECS[$t]=$(median "$WORK/$t-$lines.times" 1)
    KB[$t]=$(median "$WORK/$t-$lines.times" 2)
    # user plus system CPU of each run
    awk '{ printf "%.2f\n", $3 + $4 }' "$WORK/$t-$lines.times" >"$WORK/$t-$lines.cpu"
    CPU[$t]=$(median "$WORK/$t-$lines.cpu" 1)
  done
  printf '\n%s lines (Squid log %.1f MB, bracketed %.1f MB), median of %s rounds\n' "$lines" \
    "$(awk -v b="$(stat -c %s "$WORK/squid-$lines.log")" 'BEGIN { print b / 1048576 }')" \
    "$(awk -v b="$(stat -c %s "$WORK/bracketed-$lines.log")" 'BEGIN { print b / 1048576 }')" "$ROUNDS"
  printf '%-16s %9s %8s %14s %10s   %s\n' tool seconds "CPU s" lines/second "peak MB" "seconds of each round"
  for t in "${TOOLS[@]}"; do
    # A run under the clock's resolution counts as 0.01 s.
    awk -v t="$t" -v s="${SECS[$t]}" -v c="${CPU[$t]}" -v k="${KB[$t]}" -v n="$lines" \
      -v all="$(cut -d' ' -f1 "$WORK/$t-$lines.times" | paste -sd' ')" \
      'BEGIN { if (s < 0.01) s = 0.01; printf "%-16s %9.2f %8.2f %14.0f %10.1f   %s\n", t, s, c, n / s, k / 1024, all }'
  done
  if [ -n "$OURS" ]; then
    # The default-workers goals are the proxy report's own; the other lines tighten them by the
    # factors the web report's goals keep to its default-workers goal (1.0, 0.6 and 0.35 against
    # 0.25).
    echo "ours against calamaris, each in the same state:"
    goal "default workers, time" "$(ratio "${SECS[ours]}" "${SECS[calamaris]}")" 0.10
    goal "default workers, peak memory" "$(ratio "${KB[ours]}" "${KB[calamaris]}")" 1.00
    goal "one worker (QV_ANALYSIS_WORKERS=1), time" "$(ratio "${SECS[ours-w1]}" "${SECS[calamaris]}")" 0.40
    goal "one worker (QV_ANALYSIS_WORKERS=1), CPU time" "$(ratio "${CPU[ours-w1]}" "${CPU[calamaris]}")" 0.40
    goal "one worker, peak memory" "$(ratio "${KB[ours-w1]}" "${KB[calamaris]}")" 1.00
    goal "pinned to two cores (taskset -c $PAIR), time" "$(ratio "${SECS[ours-pin2]}" "${SECS[calamaris-pin2]}")" 0.24
    goal "two busy loops beside it, time" "$(ratio "${SECS[ours-busy2]}" "${SECS[calamaris-busy2]}")" 0.14
    [ "$SARG" = 1 ] && printf 'ours / sarg: time %s, peak memory %s\n' \
      "$(ratio "${SECS[ours]}" "${SECS[sarg]}")" "$(ratio "${KB[ours]}" "${KB[sarg]}")"
  fi
  unset SECS KB CPU
done
echo
echo "load at end:$(uptime | sed 's/.*load average://')"
