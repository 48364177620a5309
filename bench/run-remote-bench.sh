#!/usr/bin/env bash
# Load on the remote web interface: starts `quorvane /service` from a copy of the optimised
# program folder with the server on a free loopback port, logs an administrator on, and has
# ab (apache2-utils) ask for the report list page. Prints ab's figures; fails when any request
# failed. Not part of the test command.
#   QV_BENCH_REQUESTS     requests in all (default 10000)
#   QV_BENCH_CONCURRENCY  requests at once (default 50)
#   QV_BENCH_DIST         program folder to copy (default: build/release/dist, built first)
set -euo pipefail
cd "$(dirname "$0")/.."
REQUESTS="${QV_BENCH_REQUESTS:-10000}"
CONCURRENCY="${QV_BENCH_CONCURRENCY:-50}"
if [ -z "${QV_BENCH_DIST:-}" ]; then
  scripts/deps.sh
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
  cmake --build build/release -j"$(nproc)" >/dev/null
  QV_BENCH_DIST=build/release/dist
fi
WORK="$(mktemp -d)"
PID=""
cleanup() {
  if [ -n "$PID" ]; then kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
cp -r "$QV_BENCH_DIST" "$WORK/dist"
DIST="$WORK/dist"
PORT="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
mkdir -p "$DIST/qvm_site/datfiles"
printf '[Profile]\r\nVersion=4\r\nDescription=Bundled sample log\r\nLogFilePath=%s\r\n' "$DIST/samples/access.log" \
  >"$DIST/qvm_site/datfiles/SAMPLE.wlp"
printf '[Defaults]\r\nWebEnable=TRUE\r\nWebAddress=127.0.0.1:%s\r\nWebAdmin=ubench\r\n' "$PORT" >"$DIST/quorvane.ini"
echo "bench-password" | "$DIST/qvpasswd" bench >/dev/null
QV_PROGRAM_DIR="$DIST" "$DIST/quorvane" /service 2>"$WORK/service.err" &
PID=$!
for _ in $(seq 1 300); do
  curl -s -o /dev/null "http://127.0.0.1:$PORT/" && break
  sleep 0.1
done
LOCATION="$(curl -s -o /dev/null -w '%{redirect_url}' -d 'Username=bench&Password=bench-password' "http://127.0.0.1:$PORT/logon.htm")"
case "$LOCATION" in *reports.htm?User=*) ;; *) echo "log-on failed: $LOCATION" >&2; cat "$WORK/service.err" >&2; exit 1 ;; esac
echo "ab: $REQUESTS requests, $CONCURRENCY at once, on the report list"
ab -q -n "$REQUESTS" -c "$CONCURRENCY" -s 30 "$LOCATION" | tee "$WORK/ab.txt" |
  grep -E "Complete requests|Failed requests|Non-2xx|Requests per second|Time per request|Transfer rate"
grep -q "Failed requests: *0$" "$WORK/ab.txt" && ! grep -q "Non-2xx" "$WORK/ab.txt"
