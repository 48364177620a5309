#!/usr/bin/env bash
# Reverse look-ups of many distinct addresses by the program (quorvane /rf with look-ups on and
# an empty host-name cache), analog (DNS WRITE, an empty cache file) and webalizer (DNS
# processes, an empty cache file), all asking one local DNS server: dnsmasq with a PTR record
# for every address, answering at once from its hosts file. The three run in a private user,
# network and mount namespace in which dnsmasq listens on 127.0.0.1:53 and /etc/resolv.conf
# names it, so the system resolver of analog and webalizer asks the same server as the program.
# Each tool also reads the log without look-ups; the difference of the medians is its look-up
# time. Prints both, the questions each tool asked, and our look-up time against the others'
# (goal: no slower than webalizer). Not part of the test command.
#   QV_BENCH_ADDRESSES  distinct addresses, one log line each (default 15000)
#   QV_BENCH_ROUNDS     rounds; each runs every tool with and without look-ups (default 3)
#   QV_BENCH_DNS_CHILDREN  webalizer's DNS processes (default 20)
#   QV_BENCH_DIR        work folder (default: a new temporary folder, removed afterwards)
#   QV_BENCH_BUILD      the build folder holding dist/ (default build/release, built here)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${QV_LOOKUP_BENCH_INNER:-}" != 1 ]; then
  ADDRESSES="${QV_BENCH_ADDRESSES:-15000}"
  ROUNDS="${QV_BENCH_ROUNDS:-3}"
  CHILDREN="${QV_BENCH_DNS_CHILDREN:-20}"
  for v in "$ADDRESSES" "$ROUNDS" "$CHILDREN"; do
    case "$v" in '' | *[!0-9]* | 0) echo "QV_BENCH_ADDRESSES, QV_BENCH_ROUNDS and QV_BENCH_DNS_CHILDREN are whole numbers above 0" >&2; exit 2 ;; esac
  done
  [ "$ADDRESSES" -le 16000000 ] || { echo "QV_BENCH_ADDRESSES is at most 16000000" >&2; exit 2; }

  scripts/deps.sh
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  missing=""
  for p in analog webalizer time dnsmasq-base util-linux iproute2; do dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"; done
  if [ -n "$missing" ]; then
    $SUDO apt-get update -qq && $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
  fi

  BUILD="${QV_BENCH_BUILD:-build/release}"
  if [ -z "${QV_BENCH_BUILD:-}" ]; then
    scripts/release-build.sh "$BUILD" >/dev/null
  fi
  unshare -rnm true 2>/dev/null || {
    echo "cannot make a private user, network and mount namespace (unshare -rnm); user namespaces may be off" >&2
    exit 1
  }

  if [ -n "${QV_BENCH_DIR:-}" ]; then WORK="$(mkdir -p "$QV_BENCH_DIR" && cd "$QV_BENCH_DIR" && pwd)"
  else WORK="$(mktemp -d)"; trap 'rm -rf "$WORK"' EXIT; fi
  rm -rf "$WORK/dist" && cp -a "$BUILD/dist" "$WORK/dist"
  DATA="$WORK/dist/qvm_site/datfiles"
  mkdir -p "$DATA" "$WORK/analog" "$WORK/webalizer" "$WORK/quorvane"

  # Address n is 10.a.b.c; every one has a name, and each log line brings a new one.
  awk -v n="$ADDRESSES" -v hosts="$WORK/hosts" 'BEGIN {
    for (i = 1; i <= n; ++i) {
      a = sprintf("10.%d.%d.%d", int(i / 65536) % 256, int(i / 256) % 256, i % 256)
      printf "%s host%d.lookup.bench\n", a, i > hosts
      s = i % 86400
      printf "%s - - [04/Mar/2024:%02d:%02d:%02d +0000] \"GET /page%d.html HTTP/1.0\" 200 %d \"-\" \"Mozilla/5.0\"\n", \
        a, int(s / 3600), int(s / 60) % 60, s % 60, i % 50, 1000 + i % 977
    } }' >"$WORK/bench.log"
  printf 'nameserver 127.0.0.1\noptions attempts:2 timeout:2\n' >"$WORK/resolv.conf"

  for mode in LOOKUP PLAIN; do
    printf '[Profile]\r\nVersion=4\r\nDescription=%s\r\nLogFilePath=%s\r\nDNSLookup=%s\r\n' "$mode" "$WORK/bench.log" \
      "$([ "$mode" = LOOKUP ] && echo 1 || echo 0)" >"$DATA/$mode.wlp"
    printf '[General]\r\nDescription=%s report\r\n\r\n[Range]\r\nOrderBy=0\r\nReportRange=0\r\n\r\n[Style]\r\nReportLanguage=English\r\nReportStyle=Standard\r\n\r\n[SaveAs]\r\nSaveReportAs=%s\r\n\r\n[Content]\r\n' \
      "$mode" "$WORK/quorvane/$mode/report.htm" >"$DATA/$mode.MSS"
    chmod 600 "$DATA/$mode.wlp" "$DATA/$mode.MSS"
  done
  cat >"$WORK/analog-LOOKUP.cfg" <<CFG
OUTFILE $WORK/analog/Report.html
LOGFORMAT COMBINED
CHARTDIR $WORK/analog/
LOCALCHARTDIR $WORK/analog/
DNS WRITE
DNSFILE $WORK/analog/dnscache
DNSLOCKFILE $WORK/analog/dnslock
CFG
  sed 's/^DNS WRITE$/DNS NONE/' "$WORK/analog-LOOKUP.cfg" >"$WORK/analog-PLAIN.cfg"
  cat >"$WORK/webalizer-LOOKUP.conf" <<CFG
OutputDir $WORK/webalizer
HistoryName $WORK/webalizer/webalizer.hist
Incremental no
DNSCache $WORK/webalizer/dns.db
DNSChildren $CHILDREN
CFG
  printf 'OutputDir %s\nHistoryName %s\nIncremental no\nDNSChildren 0\n' "$WORK/webalizer" "$WORK/webalizer/webalizer.hist" \
    >"$WORK/webalizer-PLAIN.conf"

  QV_LOOKUP_BENCH_INNER=1 WORK="$WORK" ROUNDS="$ROUNDS" ADDRESSES="$ADDRESSES" CHILDREN="$CHILDREN" \
    unshare -rnm --propagation private "$0"
  exit
fi

# ---- inside the namespace ----
ip link set lo up
mount --bind "$WORK/resolv.conf" /etc/resolv.conf
DIST="$WORK/dist"
DATA="$DIST/qvm_site/datfiles"
dnsmasq --no-daemon --conf-file=/dev/null --port=53 --listen-address=127.0.0.1 --bind-interfaces --no-resolv \
  --no-hosts --bogus-priv --user= --pid-file= --addn-hosts="$WORK/hosts" --log-queries --log-facility="$WORK/queries.log" \
  >/dev/null 2>&1 &
DNS_PID=$!
trap 'kill "$DNS_PID" 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q "read $WORK/hosts" "$WORK/queries.log" 2>/dev/null && break; sleep 0.1; done
grep -q "read $WORK/hosts" "$WORK/queries.log" || { echo "dnsmasq did not start:"; cat "$WORK/queries.log"; exit 1; }

questions() { grep -c 'query\[PTR\]' "$WORK/queries.log" || true; }

# run TOOL MODE: one run from an empty cache; its seconds go to $WORK/TOOL-MODE.times and the
# questions it asked to $WORK/TOOL-MODE.asked.
run() {
  local tool="$1" mode="$2" cmd before
  case "$tool" in
    quorvane)
      rm -f "$DATA"/NSLOOKUP.* "$WORK/quorvane/$mode/report.htm"
      cmd=(env -u QV_DNS_SERVER QV_PROGRAM_DIR="$DIST" "$DIST/quorvane" /rf "$mode.wlp" "$mode.MSS") ;;
    analog)
      rm -f "$WORK/analog/dnscache" "$WORK/analog/dnslock"
      cmd=(analog "+g$WORK/analog-$mode.cfg" "$WORK/bench.log") ;;
    webalizer)
      rm -f "$WORK/webalizer/dns.db"
      cmd=(webalizer -c "$WORK/webalizer-$mode.conf" -Q -F clf "$WORK/bench.log") ;;
  esac
  before=$(questions)
  /usr/bin/time -f "%e" -o "$WORK/$tool-$mode.time" "${cmd[@]}" >"$WORK/$tool.out" 2>"$WORK/$tool.err" || {
    echo "$tool ($mode) failed:"; cat "$WORK/$tool.err"; exit 1; }
  tail -n 1 "$WORK/$tool-$mode.time" >>"$WORK/$tool-$mode.times"
  echo $(($(questions) - before)) >"$WORK/$tool-$mode.asked"
}

TOOLS=(quorvane analog webalizer)
for t in "${TOOLS[@]}"; do rm -f "$WORK/$t-LOOKUP.times" "$WORK/$t-PLAIN.times"; done
# The tools take turns, each round starting one further on.
for ((r = 0; r < ROUNDS; ++r)); do
  for ((i = 0; i < ${#TOOLS[@]}; ++i)); do
    t="${TOOLS[(i + r) % ${#TOOLS[@]}]}"
    run "$t" LOOKUP
    run "$t" PLAIN
  done
  echo "round $((r + 1)) of $ROUNDS done" >&2
done
# The program's report names the hosts it was told.
grep -q 'lookup\.bench' "$WORK/quorvane/LOOKUP/report.htm" || { echo "the program's report names no host"; exit 1; }

median() {
  sort -g "$1" | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print 0; exit }
    printf "%.3f", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
declare -A LOOKUP
echo "Reverse look-ups of $ADDRESSES distinct addresses, one local dnsmasq answering at once; median of $ROUNDS rounds"
printf '%-10s %10s %10s %10s %10s\n' tool "with (s)" "without" "look-ups" questions
for t in "${TOOLS[@]}"; do
  with=$(median "$WORK/$t-LOOKUP.times")
  without=$(median "$WORK/$t-PLAIN.times")
  LOOKUP[$t]=$(awk -v a="$with" -v b="$without" 'BEGIN { d = a - b; printf "%.3f", (d > 0 ? d : 0) }')
  printf '%-10s %10s %10s %10s %10s\n' "$t" "$with" "$without" "${LOOKUP[$t]}" "$(cat "$WORK/$t-LOOKUP.asked")"
done
echo "(webalizer with $CHILDREN DNS processes)"
for other in webalizer analog; do
  awk -v a="${LOOKUP[quorvane]}" -v b="${LOOKUP[$other]}" -v o="$other" \
    'BEGIN { printf "quorvane / %s look-up time: %.2f%s\n", o, (b > 0 ? a / b : 0), (o == "webalizer" ? " (goal <= 1.00)" : "") }'
done
