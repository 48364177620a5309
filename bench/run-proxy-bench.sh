#!/usr/bin/env bash
# Times proxy reports of one generated traffic: Debian's calamaris on Squid's native access.log
# (it reads none of the proxy engine's line forms) and sarg on the bracketed (common log) form,
# and, when given, our proxy report command on a proxy form of the same traffic. The tools take
# turns over several rounds at each size; prints the median wall time, lines per second and peak
# memory of each, and our ratios to the peers. Not part of the test command.
#   bench/run-proxy-bench.sh [COMMAND...]
#   COMMAND, or QV_PROXY_REPORT_CMD   our side: a command line run by bash with QV_BENCH_LOG (the
#                    log, in the form QV_BENCH_FORM), QV_BENCH_LINES and QV_BENCH_OUT (an empty
#                    folder for its report) in its environment; by default qvproxyreport, a whole
#                    report through relaycore's exports; "none": only the peers run
#   QV_ANALYSIS_WORKERS  the engine's threads for our side (default: as the engine chooses)
#   QV_BENCH_FORM    the form our side reads: proxy-bracketed (default), proxy-dayname,
#                    proxy-comma or proxy-w3c
#   QV_BENCH_SIZES   line counts (default "100000 1000000 3000000")
#   QV_BENCH_ROUNDS  rounds; each runs every tool once (default 3)
#   QV_BENCH_DIR     work folder (default: a new temporary folder, removed afterwards)
set -euo pipefail
cd "$(dirname "$0")/.."
SIZES="${QV_BENCH_SIZES:-100000 1000000 3000000}"
ROUNDS="${QV_BENCH_ROUNDS:-3}"
FORM="${QV_BENCH_FORM:-proxy-bracketed}"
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

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target qvloggen qvproxyreport >/dev/null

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

TOOLS=(calamaris sarg)
[ -n "$OURS" ] && TOOLS=(ours "${TOOLS[@]}")

# run NAME LINES: runs the tool once; its seconds and peak resident kilobytes go to
# $WORK/NAME-LINES.times.
run() {
  local name="$1" lines="$2" out="$WORK/out-$1"
  rm -rf "$out" && mkdir -p "$out"
  local status=0
  case "$name" in
    # Every report calamaris has short of its peak measurements, users named, no look-ups.
    calamaris)
      /usr/bin/time -f "%e %M" -o "$WORK/time" calamaris --all-useful-reports --requester-report-no-dns-lookup \
        --requester-report-use-user-info --input-format squid --output-format html \
        <"$WORK/squid-$lines.log" >"$out/index.html" 2>"$WORK/$name.err" || status=$? ;;
    sarg)
      /usr/bin/time -f "%e %M" -o "$WORK/time" sarg -f "$WORK/sarg.conf" -l "$WORK/bracketed-$lines.log" -o "$out" \
        >"$WORK/$name.out" 2>"$WORK/$name.err" || status=$? ;;
    ours)
      QV_BENCH_LOG="$WORK/$FORM-$lines.log" QV_BENCH_FORM="$FORM" QV_BENCH_LINES="$lines" QV_BENCH_OUT="$out" \
        /usr/bin/time -f "%e %M" -o "$WORK/time" bash -c "$OURS" >"$WORK/$name.out" 2>"$WORK/$name.err" || status=$? ;;
  esac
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

  declare -A SECS KB
  for t in "${TOOLS[@]}"; do
    SECS[$t]=$(median "$WORK/$t-$lines.times" 1)
    KB[$t]=$(median "$WORK/$t-$lines.times" 2)
  done
  printf '\n%s lines (Squid log %.1f MB, bracketed %.1f MB), median of %s rounds\n' "$lines" \
    "$(awk -v b="$(stat -c %s "$WORK/squid-$lines.log")" 'BEGIN { print b / 1048576 }')" \
    "$(awk -v b="$(stat -c %s "$WORK/bracketed-$lines.log")" 'BEGIN { print b / 1048576 }')" "$ROUNDS"
  printf '%-10s %9s %14s %12s   %s\n' tool seconds lines/second "peak MB" "seconds of each round"
  for t in "${TOOLS[@]}"; do
    # A run under the clock's resolution counts as 0.01 s.
    awk -v t="$t" -v s="${SECS[$t]}" -v k="${KB[$t]}" -v n="$lines" \
      -v all="$(cut -d' ' -f1 "$WORK/$t-$lines.times" | paste -sd' ')" \
      'BEGIN { if (s < 0.01) s = 0.01; printf "%-10s %9.2f %14.0f %12.1f   %s\n", t, s, n / s, k / 1024, all }'
  done
  if [ -n "$OURS" ]; then
    printf 'ours / calamaris: time %s (goal <= 0.100), peak memory %s (goal <= 1.000)\n' \
      "$(ratio "${SECS[ours]}" "${SECS[calamaris]}")" "$(ratio "${KB[ours]}" "${KB[calamaris]}")"
    printf 'ours / sarg: time %s, peak memory %s\n' \
      "$(ratio "${SECS[ours]}" "${SECS[sarg]}")" "$(ratio "${KB[ours]}" "${KB[sarg]}")"
  fi
  unset SECS KB
done
echo
echo "load at end:$(uptime | sed 's/.*load average://')"
