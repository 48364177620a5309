#!/usr/bin/env bash
# Checks the links of one generated site on 127.0.0.1 with our crawler and with Debian's
# linkchecker, in turns over several rounds, and prints for each the median pages per second
# and peak memory (/usr/bin/time -v), our ratios to linkchecker, and whether each found exactly
# the planted faults. Not part of the test command.
#
# The site (bench/linkcrawl/make_site.py): QV_LINK_PAGES pages reached along a chain and a tree,
# with broken pages, broken images, a redirect to a missing page, a valid redirect, a redirect
# loop and links with anchors; lighttpd serves it. Our side is the link module's unattended road:
# qvlinkcrawl loads qvm_graph.so from a copy of the program folder and starts the module's
# scheduled event, which crawls the profile with the shipped settings (the default thread count),
# saves the link database and writes the report. linkchecker gets its rate limit lifted: no
# robots.txt, QV_LINKCHECKER_THREADS threads, maxrequestspersecond 1000 (the server sends the
# "LinkChecker" header that lets it go above 10).
#   QV_LINK_PAGES           pages of the site (default 10000)
#   QV_BENCH_ROUNDS         rounds; each runs both tools, in alternating order (default 3)
#   QV_LINKCHECKER_THREADS  linkchecker's threads (default 20, our default thread count)
#   QV_BUILD_JOBS           parallel build jobs (default: the number of processors)
#   QV_BENCH_DIR            work folder (default: a new temporary folder, removed afterwards)
set -euo pipefail
cd "$(dirname "$0")/.."
PAGES="${QV_LINK_PAGES:-10000}"
ROUNDS="${QV_BENCH_ROUNDS:-3}"
LC_THREADS="${QV_LINKCHECKER_THREADS:-20}"
JOBS="${QV_BUILD_JOBS:-$(nproc)}"
case "$ROUNDS" in '' | *[!0-9]* | 0) echo "QV_BENCH_ROUNDS must be a whole number above 0" >&2; exit 2 ;; esac
case "$PAGES" in '' | *[!0-9]* | ? ) echo "QV_LINK_PAGES must be a whole number of at least 10" >&2; exit 2 ;; esac
case "$LC_THREADS" in '' | *[!0-9]* | 0) echo "QV_LINKCHECKER_THREADS must be a whole number above 0" >&2; exit 2 ;; esac

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
missing=""
for p in lighttpd linkchecker time python3; do dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"; done
if [ -n "$missing" ]; then
  $SUDO apt-get update -qq && $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
fi

BUILD=build/release
scripts/release-build.sh "$BUILD" >/dev/null
CRAWL="$PWD/$BUILD/bench/qvlinkcrawl"

LIGHTTPD_PID=""
stop_server() { [ -z "$LIGHTTPD_PID" ] || { kill "$LIGHTTPD_PID" 2>/dev/null || true; wait "$LIGHTTPD_PID" 2>/dev/null || true; }; }
if [ -n "${QV_BENCH_DIR:-}" ]; then
  WORK="$(mkdir -p "$QV_BENCH_DIR" && cd "$QV_BENCH_DIR" && pwd)"
  trap stop_server EXIT
else
  WORK="$(mktemp -d)"
  trap 'stop_server; rm -rf "$WORK"' EXIT
fi
# linkchecker, started as root, drops to "nobody": its settings must be readable by anyone.
chmod 755 "$WORK"

rm -rf "$WORK/site"
python3 bench/linkcrawl/make_site.py "$WORK/site" "$PAGES" "$WORK/planted.txt"
SITE_PAGES=$((PAGES + 4))  # the chain's pages, the home page, two fault pages and the anchors page

# A free port of four digits: links and redirects carry ports of at most four.
PORT=$(python3 - <<'PY'
import os, socket
for i in range(4000):
    port = 2000 + (os.getpid() * 13 + i * 7) % 8000
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        continue
    finally:
        s.close()
    print(port)
    break
PY
)
FDS=$(( (PAGES + 1000) * 2 ))
HARD=$(ulimit -Hn)
[ "$HARD" = unlimited ] || [ "$HARD" -ge "$FDS" ] || FDS=$HARD
cat >"$WORK/lighttpd.conf" <<CONF
server.document-root = "$WORK/site"
server.bind = "127.0.0.1"
server.port = $PORT
server.modules = ("mod_redirect", "mod_setenv")
server.errorlog = "$WORK/lighttpd-error.log"
# lighttpd keeps every file it served open, and past its descriptor limit (4096 unless set) it
# crashes: room for the whole site, within what this shell may give.
server.max-fds = $FDS
mimetype.assign = (".html" => "text/html", ".gif" => "image/gif")
setenv.add-response-header = ("LinkChecker" => "bench")
url.redirect = ("^/redir/gone\$" => "/nothere.html", "^/redir/ok\$" => "/p/1.html",
                "^/loop/a\$" => "/loop/b", "^/loop/b\$" => "/loop/a")
CONF
/usr/sbin/lighttpd -D -f "$WORK/lighttpd.conf" &
LIGHTTPD_PID=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
  sleep 0.1
done
URL="http://127.0.0.1:$PORT/index.html"

cat >"$WORK/linkcheckerrc" <<CONF
[checking]
threads=$LC_THREADS
maxrequestspersecond=1000
[filtering]
checkextern=0
CONF

# Our program folder: a copy of the build's, with a profile of the site, a memorized report and
# an event that names both and writes the report under $WORK.
rm -rf "$WORK/dist" && cp -a "$BUILD/dist" "$WORK/dist"
MODULE="$WORK/dist/QVM_GRAPH"
mkdir -p "$MODULE"
printf '[Main]\r\nDescription=Bench site\r\nWebServerName=127.0.0.1:%s\r\nStartingPage=/index.html\r\nOutsideLinks=1\r\nStayBelow=1\r\nSearchAllInsideLinks=1\r\n' \
  "$PORT" >"$MODULE/LINK0.LAP"
{
  printf '[Main]\r\nMemorizedReportDescription=All rows\r\nURLType=0\r\nMemorizedReportStyle=Standard\r\nMemorizedReportTitle=Bench site\r\n'
  for key in BrokenLinks OtherErrors; do printf '%s=100\r\n' "$key"; done
} >"$MODULE/LINK0.LAR"
printf '[Main]\r\nStartTime=0\r\nRepeatType=2\r\nRepeatFrequency=1\r\nSaveAsFilename=%s\r\nAssociatedProfileFilename=%s\r\nMemorizedReportFilename=%s\r\n' \
  "file://$WORK/report/site.htm" "$MODULE/LINK0.LAP" "$MODULE/LINK0.LAR" >"$MODULE/LINK0.LAS"
mkdir -p "$WORK/report"

# One timed run: "<seconds> <peak KB>" on stdout.
timed() {  # label, command...
  local label="$1"
  shift
  if ! /usr/bin/time -v -o "$WORK/time.txt" "$@" >"$WORK/$label.out" 2>"$WORK/$label.err"; then
    # linkchecker exits 1 when it found broken links: that is what it is asked to do.
    [ "$label" = linkchecker ] && [ "$(awk '/Exit status/ {print $3}' "$WORK/time.txt")" = 1 ] || {
      echo "$label failed:" >&2; tail -20 "$WORK/$label.err" >&2; exit 1; }
  fi
  awk '/Elapsed \(wall clock\)/ { n = split($NF, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; t = s }
       /Maximum resident set size/ { m = $NF } END { print t, m }' "$WORK/time.txt"
}

# Each tool's findings in the planted list's words.
our_faults() { "$CRAWL" faults "$WORK/dist" 2>"$WORK/ours.pages"; }
their_faults() {
  python3 - "$WORK/linkchecker.out" <<'PY'
import csv, sys
from urllib.parse import urlsplit
rows = [line for line in open(sys.argv[1]) if not line.startswith("#")]
found = set()
for row in csv.DictReader(rows, delimiter=";"):
    if row["valid"] != "False":
        continue
    if "redirect" in row["result"].lower():
        found.add("loop " + urlsplit(row["urlname"]).path)
    elif row["result"].startswith("404"):
        found.add("broken " + urlsplit(row["url"]).path)
    else:
        found.add("error %s %s" % (row["result"], urlsplit(row["url"]).path))
print("".join(line + "\n" for line in sorted(found)), end="")
PY
}

: >"$WORK/ours.times"
: >"$WORK/theirs.times"
OURS_OK=yes
THEIRS_OK=yes
run_ours() {
  rm -rf "$MODULE/LINK0" "$WORK/report"/*
  timed ours "$CRAWL" run "$WORK/dist" >>"$WORK/ours.times"
  our_faults >"$WORK/ours.faults"
  local pages
  pages=$(awk '{print $2}' "$WORK/ours.pages")
  if ! diff -u "$WORK/planted.txt" "$WORK/ours.faults" >"$WORK/ours.diff" || [ "$pages" != "$SITE_PAGES" ]; then
    OURS_OK=no
    echo "ours: pages parsed $pages of $SITE_PAGES; faults against the planted ones:" >&2
    cat "$WORK/ours.diff" >&2
  fi
}
run_theirs() {
  timed linkchecker linkchecker -f "$WORK/linkcheckerrc" --no-robots -t "$LC_THREADS" --no-status -o csv "$URL" \
    >>"$WORK/theirs.times"
  their_faults >"$WORK/theirs.faults"
  if ! diff -u "$WORK/planted.txt" "$WORK/theirs.faults" >"$WORK/theirs.diff"; then
    THEIRS_OK=no
    echo "linkchecker: faults against the planted ones:" >&2
    cat "$WORK/theirs.diff" >&2
  fi
}

echo "site: $SITE_PAGES pages, $(wc -l <"$WORK/planted.txt") planted faults, served by lighttpd on 127.0.0.1:$PORT"
for round in $(seq "$ROUNDS"); do
  if [ $((round % 2)) = 1 ]; then run_ours; run_theirs; else run_theirs; run_ours; fi
  printf 'round %d: ours %s s %s KB, linkchecker %s s %s KB\n' "$round" \
    $(tail -1 "$WORK/ours.times") $(tail -1 "$WORK/theirs.times")
done

median() {  # column of a times file
  awk -v c="$2" '{print $c}' "$1" | sort -g | awk '{v[NR] = $1} END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
OUR_S=$(median "$WORK/ours.times" 1)
OUR_KB=$(median "$WORK/ours.times" 2)
LC_S=$(median "$WORK/theirs.times" 1)
LC_KB=$(median "$WORK/theirs.times" 2)
awk -v pages="$SITE_PAGES" -v os="$OUR_S" -v ok="$OUR_KB" -v ls="$LC_S" -v lk="$LC_KB" -v rounds="$ROUNDS" \
    -v ours_ok="$OURS_OK" -v theirs_ok="$THEIRS_OK" -v planted="$(wc -l <"$WORK/planted.txt")" 'BEGIN {
  printf "medians of %d rounds, %d pages:\n", rounds, pages
  printf "  %-12s %8.2f s %9.1f pages/s %8.1f MiB peak   planted faults found exactly: %s\n", "ours", os, pages / os, ok / 1024, ours_ok
  printf "  %-12s %8.2f s %9.1f pages/s %8.1f MiB peak   planted faults found exactly: %s\n", "linkchecker", ls, pages / ls, lk / 1024, theirs_ok
  ratio = ls / os
  printf "ratios (ours to linkchecker): %.1fx the pages per second, %.2fx the peak memory\n", ratio, ok / lk
  printf "goal (at least 10x the pages per second, no more memory, the %d faults found): %s\n", planted,
         (ratio >= 10 && ok <= lk && ours_ok == "yes") ? "met" : "not met"
}'
