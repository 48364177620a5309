#!/usr/bin/env bash
# Two users share one installed program: check_users.sh <build folder>
# The build is installed into a root-owned prefix made read-only; two users the check creates
# each make the sample's profile and memorized report in their own data folder and run
# `quorvane /rf` and `quorvane /service` with a scheduled report. Their reports land in their own
# data folders, neither can reach the other's data folder or socket, and the install folder is
# byte-identical afterwards. Needs root, useradd and runuser; skipped (77) without them.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
SOURCE=$(cd "$(dirname "$0")/.." && pwd)
skip() { echo "check_users: skipped: $*"; exit 77; }
fail() { echo "check_users: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || skip "creating users and a root-owned install needs root"
for tool in useradd userdel runuser; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

WORK=$(mktemp -d /tmp/qvusers.XXXXXX)
chmod 755 "$WORK"
USERS=()
cleanup() {
  for u in "${USERS[@]}"; do
    pkill -KILL -u "$u" 2>/dev/null || true
    userdel "$u" >/dev/null 2>&1 || true
  done
  chmod -R u+w "$WORK" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

PREFIX="$WORK/usr"
FOLDER="$PREFIX/lib/zovevevuv"
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
chown -R root:root "$PREFIX"
chmod -R a-w "$PREFIX"
listing() { (cd "$FOLDER" && find . -printf '%p %y %m %s\n' | sort && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
before=$(listing)

# The users may not see the source tree: they run a copy of the sample's script.
install -m 755 "$SOURCE/scripts/sample-profile.sh" "$WORK/sample-profile.sh"
mkdir "$WORK/home" "$WORK/run"
chmod 755 "$WORK/home" "$WORK/run"
# The scheduled report is due a few seconds after the program's clock starts.
START=1767607200  # 2026-01-05 10:00:00 UTC
for n in 1 2; do
  u="qvu$n-$$"
  useradd --home-dir "$WORK/home/$u" --create-home --shell /bin/sh --user-group "$u"
  USERS+=("$u")
  install -d -o "$u" -g "$u" -m 700 "$WORK/run/$u"
done

# Runs a command as user $1 with that user's own environment only.
as() {
  local u=$1
  shift
  runuser -u "$u" -- env -i PATH=/usr/bin:/bin HOME="$WORK/home/$u" TZ=UTC LANG=C.UTF-8 \
    XDG_RUNTIME_DIR="$WORK/run/$u" ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "$@"
}
data_of() { echo "$WORK/home/$1/.local/share/zovevevuv"; }

for u in "${USERS[@]}"; do
  DATA=$(data_of "$u")
  # A first run, before the user has any profile, fails but makes the data folder.
  ! as "$u" timeout 300 "$PREFIX/bin/quorvane" /rf SAMPLE.wlp SAMPLE.MSS >"$WORK/$u.first.log" 2>&1 ||
    fail "a run without the profile succeeded as $u"
  [ "$(stat -c %a "$DATA")" = 700 ] || fail "$u's data folder is $(stat -c %a "$DATA" 2>&1)"
  as "$u" "$WORK/sample-profile.sh" "$DATA" >/dev/null
  # A daily event of the sample's profile that runs its memorized report into the data folder.
  as "$u" sh -c "printf '[Main]\r\nVersion=256\r\nImmediate=0\r\nActive=1\r\nTime=$((START + 6))\r\nRepeatIncrement=1\r\nRepeatType=2\r\nRemote=0\r\nActivityType=3\r\nSaveAsFileType=0\r\nMemorized=Sample site report\r\nServer=\r\nSetName=SAMPLE\r\nSetExtension=wlp\r\nSetDescription=Bundled sample log\r\nSaveAsFilename=$DATA/Reports/Scheduled/report.htm\r\n' >'$DATA/qvm_site/datfiles/log0001.las' && chmod 600 '$DATA/qvm_site/datfiles/log0001.las'"
done

for u in "${USERS[@]}"; do
  DATA=$(data_of "$u")
  as "$u" timeout 300 "$PREFIX/bin/quorvane" /rf SAMPLE.wlp SAMPLE.MSS >"$WORK/$u.rf.log" 2>&1 ||
    fail "quorvane /rf as $u failed: $(cat "$WORK/$u.rf.log")"
  grep -q '<HTML>' "$DATA/Reports/Web Analysis/Sample/report.htm" 2>/dev/null ||
    fail "no report in $u's data folder: $(ls -R "$DATA" | head -40)"
done

# Both services at once: each runs its own event from its own data folder.
declare -A SERVICE
for u in "${USERS[@]}"; do
  as "$u" rm -f "$(data_of "$u")/SCHEDLOG.TXT"
  # The program itself is signalled at the end, so its pid is kept.
  as "$u" env QV_CLOCK_START=$START sh -c "echo \$\$ >'$WORK/run/$u/service.pid'; exec '$PREFIX/bin/quorvane' /service" \
    >"$WORK/$u.service.log" 2>&1 &
  SERVICE[$u]=$!
done
for u in "${USERS[@]}"; do
  DATA=$(data_of "$u")
  for _ in $(seq 1 240); do
    grep -q '<HTML>' "$DATA/Reports/Scheduled/report.htm" 2>/dev/null && break
    grep -q 'Failed' "$DATA/SCHEDLOG.TXT" 2>/dev/null && fail "$u's scheduled report failed: $(cat "$DATA/SCHEDLOG.TXT")"
    sleep 0.5
  done
  grep -q '<HTML>' "$DATA/Reports/Scheduled/report.htm" 2>/dev/null ||
    fail "$u's scheduled report did not run: $(cat "$DATA/SCHEDLOG.TXT" 2>/dev/null) $(cat "$WORK/$u.service.log")"
  grep -q 'Success' "$DATA/SCHEDLOG.TXT" || fail "$u's scheduler log: $(cat "$DATA/SCHEDLOG.TXT")"
done

# While the services run: the data folders and the sockets are each user's alone.
U1=${USERS[0]}
U2=${USERS[1]}
for pair in "$U1 $U2" "$U2 $U1"; do
  set -- $pair
  other_data=$(data_of "$2")
  [ "$(stat -c %a "$other_data")" = 700 ] || fail "$2's data folder is $(stat -c %a "$other_data")"
  ! as "$1" ls "$other_data" >/dev/null 2>&1 || fail "$1 can list $2's data folder"
  ! as "$1" cat "$other_data/qvm_site/datfiles/SAMPLE.wlp" >/dev/null 2>&1 || fail "$1 can read $2's profile"
  sock=$(find "$WORK/run/$2" -name '*.sock' | head -1)
  [ -n "$sock" ] || fail "$2's running copy has no socket"
  ! as "$1" test -e "$sock" || fail "$1 can reach $2's socket $sock"
done
# A request of the one user reaches that user's running copy only.
as "$U1" timeout 300 "$PREFIX/bin/quorvane" /rf SAMPLE.wlp SAMPLE.MSS >"$WORK/$U1.forwarded.log" 2>&1 ||
  fail "a request to $U1's running copy failed: $(cat "$WORK/$U1.forwarded.log")"

for u in "${USERS[@]}"; do
  kill -TERM "$(cat "$WORK/run/$u/service.pid")"
done
for u in "${USERS[@]}"; do
  status=0
  wait "${SERVICE[$u]}" || status=$?
  [ "$status" = 0 ] || fail "$u's service ended with $status: $(cat "$WORK/$u.service.log")"
done

after=$(listing)
[ "$before" = "$after" ] || fail "the install folder changed: $(diff <(echo "$before") <(echo "$after") | head)"
echo "check_users: two users ran the installed program, each in their own data folder"
