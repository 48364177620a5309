#!/usr/bin/env bash
# Load on the remote web interface, against lighttpd on the same machine: starts `quorvane
# /service` from a copy of the optimised program folder and lighttpd (its defaults) on two free
# loopback ports, and has ab (apache2-utils) ask both for the same 1 KB static file and for the
# report list page (lighttpd serves a saved copy of it), interleaved, at 50 and 500 clients at
# once. Prints requests/s and the 99th percentile latency (medians of the rounds) with their
# ratios, then the same with 1,000 slowloris sockets held open against each server, then both
# servers' peak memory. Fails when any request to our server failed. Not part of the test
# command.
#   QV_BENCH_REQUESTS     requests per ab run (default 10000)
#   QV_BENCH_ROUNDS       rounds per case (default 3)
#   QV_BENCH_SLOWLORIS    sockets the slowloris client holds (default 1000)
#   QV_BENCH_HELD_SECONDS seconds measured while they are held (default 35: longer than the
#                         read deadline, so they are cut off and open again meanwhile)
#   QV_BENCH_DIST         program folder to copy (default: build/release/dist, built first)
set -euo pipefail
cd "$(dirname "$0")/.."
REQUESTS="${QV_BENCH_REQUESTS:-10000}"
ROUNDS="${QV_BENCH_ROUNDS:-3}"
SLOWLORIS="${QV_BENCH_SLOWLORIS:-1000}"
HELD_SECONDS="${QV_BENCH_HELD_SECONDS:-35}"
if [ -z "${QV_BENCH_DIST:-}" ]; then
  scripts/deps.sh
  scripts/release-build.sh build/release >/dev/null
  QV_BENCH_DIST=build/release/dist
fi
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
# Waits up to 30 s until `url` is answered.
wait_served() {
  for _ in $(seq 1 300); do
    curl -s -o /dev/null "$1" && return 0
    sleep 0.1
  done
  return 1
}

# Our server.
cp -r "$QV_BENCH_DIST" "$WORK/dist"
DIST="$WORK/dist"
PORT="$(free_port)"
mkdir -p "$DIST/qvm_site/datfiles"
printf '[Profile]\r\nVersion=4\r\nDescription=Bundled sample log\r\nLogFilePath=%s\r\n' "$DIST/samples/access.log" \
  >"$DIST/qvm_site/datfiles/SAMPLE.wlp"
printf '[Defaults]\r\nWebEnable=TRUE\r\nWebAddress=127.0.0.1:%s\r\nWebAdmin=ubench\r\n' "$PORT" >"$DIST/quorvane.ini"
echo "bench-password" | "$DIST/qvpasswd" bench >/dev/null
python3 -c 'import sys; sys.stdout.write("<html><body><pre>\n" + ("0123456789abcdef" * 61) + "\n</pre></body></html>\n")' \
  >"$DIST/wwwroot/bench1k.htm"
QV_PROGRAM_DIR="$DIST" "$DIST/quorvane" /service 2>"$WORK/service.err" &
OURS=$!
PIDS+=("$OURS")
wait_served "http://127.0.0.1:$PORT/" || { echo "the server did not start" >&2; cat "$WORK/service.err" >&2; exit 1; }
LOCATION="$(curl -s -o /dev/null -w '%{redirect_url}' -d 'Username=bench&Password=bench-password' "http://127.0.0.1:$PORT/logon.htm")"
case "$LOCATION" in *reports.htm?User=*) ;; *) echo "log-on failed: $LOCATION" >&2; cat "$WORK/service.err" >&2; exit 1 ;; esac

# lighttpd on the same file and on the report list page as our server sends it.
mkdir -p "$WORK/lroot"
cp "$DIST/wwwroot/bench1k.htm" "$WORK/lroot/bench1k.htm"
curl -s "$LOCATION" >"$WORK/lroot/reports.htm"
LPORT="$(free_port)"
cat >"$WORK/lighttpd.conf" <<EOF
server.document-root = "$WORK/lroot"
server.bind = "127.0.0.1"
server.port = $LPORT
server.errorlog = "$WORK/lighttpd.err"
mimetype.assign = (".htm" => "text/html")
EOF
lighttpd -D -f "$WORK/lighttpd.conf" &
LIGHTTPD=$!
PIDS+=("$LIGHTTPD")
wait_served "http://127.0.0.1:$LPORT/bench1k.htm" || { echo "lighttpd did not start" >&2; cat "$WORK/lighttpd.err" >&2; exit 1; }

declare -A URL=(
  [ours static]="http://127.0.0.1:$PORT/bench1k.htm" [lighttpd static]="http://127.0.0.1:$LPORT/bench1k.htm"
  [ours list]="$LOCATION" [lighttpd list]="http://127.0.0.1:$LPORT/reports.htm"
)
FAILED=0
# One ab run of $REQUESTS requests, or of $4 seconds: appends "rps p99 failed" to
# $WORK/<server>-<page>-<clients><$5>.txt.
run_ab() {
  local server="$1" page="$2" clients="$3" seconds="${4:-}" out
  local limit=(-n "$REQUESTS")
  [ -n "$seconds" ] && limit=(-t "$seconds" -n 100000000)
  out="$(ab -q "${limit[@]}" -c "$clients" -s 30 "${URL[$server $page]}" 2>&1 || true)"
  local rps p99 failed non2xx
  rps="$(awk '/^Requests per second:/ {print $4}' <<<"$out")"
  p99="$(awk '$1 == "99%" {print $2}' <<<"$out")"
  failed="$(awk '/^Failed requests:/ {print $3}' <<<"$out")"
  non2xx="$(awk '/^Non-2xx responses:/ {print $3}' <<<"$out")"
  local complete
  complete="$(awk '/^Complete requests:/ {print $3}' <<<"$out")"
  failed=$(( ${failed:-1} + ${non2xx:-0} ))
  [ -z "$seconds" ] && failed=$(( failed + REQUESTS - ${complete:-0} ))
  echo "${rps:-0} ${p99:-0} $failed" >>"$WORK/$server-$page-$clients${5:-}.txt"
  if [ "$server" = ours ] && [ "$failed" -ne 0 ]; then
    FAILED=1
    echo "  ours $page at $clients clients: $failed failed requests" >&2
  fi
}
median() { sort -g | awk '{v[NR]=$1} END {print (NR ? v[int((NR+1)/2)] : 0)}'; }
# Prints one line of a case: medians for both servers and our share of lighttpd's.
report() {
  local page="$1" clients="$2" label="$3" suffix="${4:-}" o l
  local ors orp lrs lrp ofail lfail
  o="$WORK/ours-$page-$clients$suffix.txt"
  l="$WORK/lighttpd-$page-$clients$suffix.txt"
  ors="$(cut -d' ' -f1 "$o" | median)"; orp="$(cut -d' ' -f2 "$o" | median)"
  lrs="$(cut -d' ' -f1 "$l" | median)"; lrp="$(cut -d' ' -f2 "$l" | median)"
  ofail="$(awk '{s+=$3} END {print s}' "$o")"; lfail="$(awk '{s+=$3} END {print s}' "$l")"
  awk -v label="$label" -v c="$clients" -v ors="$ors" -v orp="$orp" -v lrs="$lrs" -v lrp="$lrp" -v of="$ofail" -v lf="$lfail" \
    'BEGIN { printf "%-22s %5d | %9.0f %7d %6d | %9.0f %7d %6d | %6.2f %6.2f\n", label, c, ors, orp, of, lrs, lrp, lf,
             (lrs > 0 ? ors / lrs : 0), (lrp > 0 ? orp / lrp : 0) }'
}
header() {
  printf '%-22s %5s | %9s %7s %6s | %9s %7s %6s | %6s %6s\n' "" clients "ours r/s" "p99 ms" failed \
    "lighttpd" "p99 ms" failed "r/s" "p99"
}

echo "ab: $REQUESTS requests per run, $ROUNDS rounds, interleaved"
for clients in 50 500; do
  for _ in $(seq 1 "$ROUNDS"); do
    for page in static list; do
      run_ab ours "$page" "$clients"
      run_ab lighttpd "$page" "$clients"
    done
  done
done
header
for clients in 50 500; do
  report static "$clients" "1 KB static file"
  report list "$clients" "report list"
done

# Slowloris: holds N sockets open against a server, each sending a header line now and then
# and opened again when the server closes it; prints "ready" once all are open.
cat >"$WORK/slowloris.py" <<'EOF'
import socket, sys, time, selectors
port, count = int(sys.argv[1]), int(sys.argv[2])
sel = selectors.DefaultSelector()
def open_one():
    s = socket.create_connection(("127.0.0.1", port))
    s.setblocking(False)
    s.send(b"GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n")
    sel.register(s, selectors.EVENT_READ)
for _ in range(count):
    try:
        open_one()
    except OSError:
        pass
print("ready", len(sel.get_map()), flush=True)
last = time.monotonic()
while True:
    for key, _ in sel.select(timeout=1):
        s = key.fileobj
        try:
            data = s.recv(4096)
        except OSError:
            data = b""
        if not data:
            sel.unregister(s)
            s.close()
            try:
                open_one()
            except OSError:
                pass
    if time.monotonic() - last >= 4:
        last = time.monotonic()
        for key in list(sel.get_map().values()):
            try:
                key.fileobj.send(b"X-a: b\r\n")
            except OSError:
                pass
EOF
echo
echo "with $SLOWLORIS slowloris sockets held open against each server, 50 clients for $HELD_SECONDS s"
for server in ours lighttpd; do
  port="$PORT"
  [ "$server" = lighttpd ] && port="$LPORT"
  mkfifo "$WORK/ready-$server"
  python3 "$WORK/slowloris.py" "$port" "$SLOWLORIS" >"$WORK/ready-$server" 2>"$WORK/slowloris-$server.err" &
  SLOW=$!
  PIDS+=("$SLOW")
  read -r _ opened <"$WORK/ready-$server" || { echo "slowloris did not start: $(cat "$WORK/slowloris-$server.err")" >&2; exit 1; }
  echo "  $server: $opened slowloris sockets connected"
  run_ab "$server" static 50 "$HELD_SECONDS" -held
  kill "$SLOW" 2>/dev/null || true
  wait "$SLOW" 2>/dev/null || true
done
header
report static 50 "1 KB static file" -held

echo
ours_kb="$(awk '/^VmHWM:/ {print $2}' /proc/"$OURS"/status)"
light_kb="$(awk '/^VmHWM:/ {print $2}' /proc/"$LIGHTTPD"/status)"
awk -v o="$ours_kb" -v l="$light_kb" 'BEGIN { printf "peak memory (RSS): ours %.1f MB, lighttpd %.1f MB, ratio %.2f\n", o/1024, l/1024, (l > 0 ? o/l : 0) }'
exit "$FAILED"
