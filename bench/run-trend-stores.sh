#!/usr/bin/env bash
# Time of one trend day's update in each store: a generated day of 100,000 lines (a busy site: a
# new client for every third line) stored by qvtrendday into a fresh file database, a fresh
# SQLite data source and a fresh PostgreSQL server of its own (started here on loopback as the
# current user, or as "nobody" when run as root). The generated log has names that are not UTF-8:
# PostgreSQL keeps them as they come through the ANSI driver into an SQL_ASCII database with an
# SQL_ASCII connection (a UTF-8 connection refuses them). Not part of the tests.
#   QV_BENCH_DIR    work folder (default: a new temporary folder, removed afterwards)
#   QV_BENCH_LINES  lines of the day (default 100000)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build/release
scripts/release-build.sh "$BUILD" >/dev/null

if [ -n "${QV_BENCH_DIR:-}" ]; then WORK="$QV_BENCH_DIR"; mkdir -p "$WORK"
else WORK="$(mktemp -d)"; fi
PG_BIN="$(ls -d /usr/lib/postgresql/*/bin | tail -n 1)"
AS=()
if [ "$(id -u)" = 0 ]; then AS=(/usr/sbin/runuser -u nobody --); fi
PG_STARTED=
cleanup() {
  if [ -n "$PG_STARTED" ]; then "${AS[@]}" "$PG_BIN/pg_ctl" -D "$WORK/pg/data" -m immediate -w stop >/dev/null || true; fi
  if [ -z "${QV_BENCH_DIR:-}" ]; then rm -rf "$WORK"; fi
}
trap cleanup EXIT

LINES="${QV_BENCH_LINES:-100000}"
LOG="$WORK/day.log"
"$BUILD/bench/qvloggen" --format combined --lines "$LINES" --days 1 --hosts $((LINES / 3)) --seed 1 --out "$LOG"

# The data sources: SQLite in the work folder, PostgreSQL on a free loopback port.
PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$WORK/odbcinst.ini" <<INI
[SQLite3]
Driver=$(ls /usr/lib/*/odbc/libsqlite3odbc.so | tail -n 1)
[PostgreSQL]
Driver=$(ls /usr/lib/*/odbc/psqlodbca.so | tail -n 1)
INI
cat >"$WORK/odbc.ini" <<INI
[BenchSqlite]
Driver=SQLite3
Database=$WORK/trend.db
[BenchPostgres]
Driver=PostgreSQL
Servername=127.0.0.1
Port=$PORT
Database=postgres
Username=qv
ConnSettings=SET client_encoding TO 'SQL_ASCII'
INI
export ODBCSYSINI="$WORK" ODBCINI="$WORK/odbc.ini"
mkdir -p "$WORK/pg"
if [ "${#AS[@]}" -gt 0 ]; then chown nobody "$WORK/pg"; chmod 755 "$WORK"; fi
"${AS[@]}" "$PG_BIN/initdb" -D "$WORK/pg/data" -A trust -U qv --no-sync -E SQL_ASCII --locale=C >/dev/null
"${AS[@]}" "$PG_BIN/pg_ctl" -D "$WORK/pg/data" -l "$WORK/pg/log" -w \
  -o "-p $PORT -k $WORK/pg -c listen_addresses=127.0.0.1" start >/dev/null
PG_STARTED=1

# "stored": the day into an empty store. "again": the same log once more, so the stored day is
# read back whole before the pass finds nothing to add (what every real-time pass over a busy
# day's growing log does first).
printf '%-12s %9s %9s\n' store stored again
for STORE in files BenchSqlite BenchPostgres; do
  # A private copy of the program folder each time: the profile and a file database live there.
  rm -rf "$WORK/dist" && cp -a "$BUILD/dist" "$WORK/dist"
  ARGS=("$LOG")
  [ "$STORE" != files ] && ARGS+=("$STORE")
  QV_PROGRAM_DIR="$WORK/dist" /usr/bin/time -f "%e" -o "$WORK/time" "$BUILD/bench/qvtrendday" "${ARGS[@]}" >/dev/null
  STORED="$(tail -n 1 "$WORK/time")"
  QV_PROGRAM_DIR="$WORK/dist" /usr/bin/time -f "%e" -o "$WORK/time" "$BUILD/bench/qvtrendday" "${ARGS[@]}" >/dev/null
  printf '%-12s %9.2f %9.2f\n' "$STORE" "$STORED" "$(tail -n 1 "$WORK/time")"
done
