#!/usr/bin/env bash
# A report with host-name look-ups on, through the real program (quorvane /rf), against a local
# DNS server (dnsmasq on 127.0.0.1): a generated combined log whose clients are rewritten to
# distinct addresses, nine in ten of them known to the server, the rest answered NXDOMAIN.
# Prints the wall time of the first run (every address asked), of the second (answered from
# the cache) and of the same report without look-ups. Not part of the test command.
#   QV_BENCH_LINES   lines to generate (default 100000)
#   QV_BENCH_HOSTS   qvloggen's --hosts (default 7400: about 5000 distinct clients in 100000 lines)
#   QV_BENCH_DIR     work folder (default: a new temporary folder, removed afterwards)
set -euo pipefail
cd "$(dirname "$0")/.."
LINES="${QV_BENCH_LINES:-100000}"
HOSTS="${QV_BENCH_HOSTS:-7400}"
scripts/deps.sh

BUILD=build/release
scripts/release-build.sh "$BUILD" >/dev/null

DNS_PID=""
if [ -n "${QV_BENCH_DIR:-}" ]; then
  WORK="$(mkdir -p "$QV_BENCH_DIR" && cd "$QV_BENCH_DIR" && pwd)"
  trap '[ -z "$DNS_PID" ] || kill "$DNS_PID" 2>/dev/null || true' EXIT
else
  WORK="$(mktemp -d)"
  trap '[ -z "$DNS_PID" ] || kill "$DNS_PID" 2>/dev/null || true; rm -rf "$WORK"' EXIT
fi
rm -rf "$WORK/dist" && cp -a "$BUILD/dist" "$WORK/dist"
DIST="$WORK/dist"
DATA="$DIST/qvm_site/datfiles"
mkdir -p "$DATA"

# Each distinct client becomes 10.a.b.c in order of first appearance.
"$BUILD/bench/qvloggen" --format combined --lines "$LINES" --days 7 --seed 1 --hosts "$HOSTS" --out "$WORK/gen.log"
awk -v hosts="$WORK/hosts" '{
  if (!($1 in addr)) { n++; addr[$1] = sprintf("10.%d.%d.%d", int(n / 65536), int(n / 256) % 256, n % 256)
                       if (n % 10 != 0) printf "%s host%d.bench.test\n", addr[$1], n > hosts }
  $1 = addr[$1]; print }' "$WORK/gen.log" >"$WORK/bench.log"
echo "$(wc -l <"$WORK/bench.log") lines, $(cut -d' ' -f1 "$WORK/bench.log" | sort -u | wc -l) distinct clients"

PORT=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
dnsmasq --no-daemon --conf-file=/dev/null --port="$PORT" --listen-address=127.0.0.1 --bind-interfaces --no-resolv \
  --no-hosts --bogus-priv --pid-file= --addn-hosts="$WORK/hosts" --log-queries --log-facility="$WORK/queries.log" >/dev/null 2>&1 &
DNS_PID=$!
for _ in $(seq 100); do grep -q "read $WORK/hosts" "$WORK/queries.log" 2>/dev/null && break; sleep 0.1; done

profile() {  # name, DNSLookup
  printf '[Profile]\r\nVersion=4\r\nDescription=%s\r\nLogFilePath=%s\r\nDNSLookup=%s\r\n' "$1" "$WORK/bench.log" "$2" >"$DATA/$1.wlp"
  printf '[General]\r\nDescription=%s report\r\n\r\n[Range]\r\nOrderBy=0\r\nReportRange=0\r\n\r\n[Style]\r\nReportLanguage=English\r\nReportStyle=Standard\r\n\r\n[SaveAs]\r\nSaveReportAs=%s\r\n\r\n[Content]\r\n' \
    "$1" "$WORK/$1/report.htm" >"$DATA/$1.MSS"
}
run() {  # label, profile
  local start end
  start=$(date +%s.%N)
  QV_PROGRAM_DIR="$DIST" QV_DNS_SERVER="127.0.0.1:$PORT" "$DIST/quorvane" /rf "$2.wlp" "$2.MSS" >/dev/null
  end=$(date +%s.%N)
  printf '%-28s %6.2f s, %d questions to the server so far\n' "$1" "$(echo "$end - $start" | bc)" \
    "$(grep -c 'query\[PTR\]' "$WORK/queries.log" || true)"
}
profile LOOKUP 1
profile PLAIN 0
run "look-ups, empty cache" LOOKUP
run "look-ups, from the cache" LOOKUP
run "no look-ups" PLAIN
grep -c 'bench.test' "$WORK/LOOKUP/report.htm" | xargs echo "report lines naming a host:"
