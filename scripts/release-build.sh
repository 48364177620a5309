#!/usr/bin/env bash
# release-build.sh BUILD [TARGET...]: the optimised build in BUILD (every target, or those named),
# laid out by the program's own runs. A build with counters runs web and proxy reports of
# generated logs, and the build is made again from those counts: the code each log line runs is
# packed together and the rarely run code put apart, which halves the instruction-cache misses of
# a report. The counts are taken again whenever the sources changed since they were taken.
# QV_PGO=0 makes a plain -O3 build instead (for comparing the two).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$1
shift
JOBS="$(nproc)"
configure() { cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF -DQV_PGO="$1" >/dev/null; }
build() {
  if [ $# -gt 0 ]; then cmake --build "$BUILD" -j"$JOBS" --target "$@"; else cmake --build "$BUILD" -j"$JOBS"; fi
}

if [ "${QV_PGO:-1}" = 0 ]; then
  configure ""
  build "$@"
  exit 0
fi

# What the counts were taken from: every source and build file outside build folders, this
# script's training runs and the compiler that reads the counts.
fingerprint() {
  {
    find . \( -path ./build -o -path ./.git -o -name node_modules \) -prune -o -type f \
      \( -name '*.cpp' -o -name '*.c' -o -name '*.h' -o -name '*.inc' -o -name CMakeLists.txt -o -name '*.cmake' \) \
      -print0 | LC_ALL=C sort -z | xargs -0 sha1sum
    sha1sum scripts/release-build.sh
    "${CXX:-c++}" --version
  } | sha1sum | cut -d' ' -f1
}
STAMP="$BUILD/pgo-trained"
WANT="$(fingerprint)"
if [ ! -f "$STAMP" ] || [ "$(cat "$STAMP")" != "$WANT" ]; then
  rm -f "$STAMP"
  [ -d "$BUILD" ] && find "$BUILD" -name '*.gcda' -delete
  echo "release-build: building with counters, then running the training reports" >&2
  configure generate
  build
  TRAIN="$(mktemp -d)"
  trap 'rm -rf "$TRAIN"' EXIT
  # A private copy of the program folder (first-use settings and reports are written under it);
  # its libraries write their counts beside the build's objects.
  cp -a "$BUILD/dist" "$TRAIN/dist"
  GEN="$BUILD/bench/qvloggen"
  # Not the benchmarks' logs (seed 1): the layout should fit any log, not the one it is timed on.
  "$GEN" --format combined --lines 200000 --days 14 --seed 7 --out "$TRAIN/web.log"
  "$GEN" --format w3c --lines 30000 --days 7 --seed 8 --out "$TRAIN/w3c.log"
  "$GEN" --format proxy-bracketed --lines 100000 --days 7 --seed 9 --hosts 500 --sites 5000 --out "$TRAIN/proxy.log"
  "$GEN" --format proxy-w3c --lines 50000 --days 7 --seed 10 --hosts 500 --sites 5000 --out "$TRAIN/proxyw3c.log"
  DATA="$TRAIN/dist/qvm_site/datfiles"
  mkdir -p "$DATA"
  n=0
  for log in web w3c; do
    for workers in 1 8; do
      n=$((n + 1))
      mkdir -p "$TRAIN/rep$n"
      printf '[Profile]\r\nVersion=4\r\nDescription=Training log\r\nLogFilePath=%s\r\n' "$TRAIN/$log.log" >"$DATA/TRAIN.wlp"
      printf '[General]\r\nDescription=Training report\r\n\r\n[Range]\r\nOrderBy=0\r\nReportRange=0\r\n\r\n[Style]\r\nReportLanguage=English\r\nReportStyle=Standard\r\n\r\n[SaveAs]\r\nSaveReportAs=%s\r\n\r\n[Content]\r\n' \
        "$TRAIN/rep$n/report.htm" >"$DATA/TRAIN.MSS"
      chmod 600 "$DATA/TRAIN.wlp" "$DATA/TRAIN.MSS"
      (cd "$TRAIN" && QV_ANALYSIS_WORKERS=$workers "$TRAIN/dist/quorvane" /rf TRAIN.wlp TRAIN.MSS)
      [ -s "$TRAIN/rep$n/report.htm" ] || { echo "release-build: the training report of $log.log was not written" >&2; exit 1; }
    done
  done
  for log in proxy proxyw3c; do
    for workers in 1 8; do
      n=$((n + 1))
      mkdir -p "$TRAIN/rep$n"
      QV_ANALYSIS_WORKERS=$workers "$BUILD/bench/qvproxyreport" "$TRAIN/$log.log" "$TRAIN/rep$n" "$PWD/content" >/dev/null ||
        { echo "release-build: the training proxy report of $log.log failed" >&2; exit 1; }
    done
  done
  # A run that ends without writing its counts would leave a plain build stamped as laid out.
  for objects in engine/CMakeFiles/qv_engine_trunk.dir engine/CMakeFiles/qv_engine_obj.dir \
    engine/relay/CMakeFiles/relay_parts.dir; do
    [ -n "$(find "$BUILD/$objects" -name '*.gcda' -print -quit 2>/dev/null)" ] ||
      { echo "release-build: the training runs wrote no counts in $BUILD/$objects" >&2; exit 1; }
  done
  echo "$WANT" >"$STAMP"
  TRAINED=1
fi
configure use
# Right after a training every target is built again, so no program is left with counters.
if [ -n "${TRAINED:-}" ]; then build; else build "$@"; fi
