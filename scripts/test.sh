#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test;
# then the tests of threaded code under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# Each stage's wall time and the CPU time (user+sys) of what it ran, so the script's time budget
# can be followed from a CI log.
STAGE_START=$SECONDS
STAGE_CPU=0
STAGE_TIMES=$(mktemp)
SIDE_BUILDS=
# The builds beside the tests (below) run as a process group of their own, ended with the script.
trap 'rm -f "$STAGE_TIMES"; [ -z "$SIDE_BUILDS" ] || kill -- -"$SIDE_BUILDS" 2>/dev/null || true' EXIT
stage() {
  local now cpu
  times >"$STAGE_TIMES"  # not in a subshell: only this shell knows its children's times
  now=$SECONDS
  cpu=$(awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } printf "%d", t * 100 }' "$STAGE_TIMES")
  printf 'stage %s: %d s, %d.%02d CPU s\n' "$1" $((now - STAGE_START)) $(((cpu - STAGE_CPU) / 100)) $(((cpu - STAGE_CPU) % 100))
  STAGE_START=$now STAGE_CPU=$cpu
}
stage deps
BUILD=build/test
# Line tables only (-g1): the sanitizers' reports still name file and line, and the build spends
# markedly less time writing and linking debug information nobody reads here.
BUILD_FLAGS=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
# LLVM's linker: a sanitizer build's test programs are large, and it links them in about a third
# of the CPU time of the system's default linker.
BUILD_FLAGS+=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
             -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
# The ThreadSanitizer and fuzz builds run beside the sanitizer build and the tests, at the lowest
# priority: the sanitizer build leaves a core idle while it links or waits on its last objects,
# the tests for a good part of their time (waiting on servers, sleeps and child programs), and
# the builds take up that time instead of running after them. Their output goes to $SIDE_LOG;
# their stage lines are printed once they have ended.
TSAN=build/tsan
FUZZ=build/fuzz
FUZZ_TARGETS=0
if compgen -G "*/fuzz/*_fuzz.cpp" >/dev/null || compgen -G "*/*/fuzz/*_fuzz.cpp" >/dev/null; then FUZZ_TARGETS=1; fi
SIDE_LOG=build/side-builds.log
mkdir -p build
set -m
(
  STAGE_START=$SECONDS STAGE_CPU=0 STAGE_TIMES=$(mktemp)
  trap 'rm -f "$STAGE_TIMES"' EXIT
  # The tests of code that runs threads (label "threads") run again under ThreadSanitizer. clang
  # also checks the lock annotations there: only the targets those tests need are built, and the
  # program's body, whose threads the annotations cover.
  CC=clang CXX=clang++ cmake -S . -B "$TSAN" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_TSAN=ON -DQV_TESTS=ON "${BUILD_FLAGS[@]}" >/dev/null
  nice -n 19 cmake --build "$TSAN" -j"$(nproc)" --target engine_thread_tests relay_thread_tests shims_thread_tests graph_tests quorvane_body
  stage "thread sanitizer build (beside the others)"
  if [ "$FUZZ_TARGETS" = 1 ]; then
    # Every parser and decoder has a libFuzzer target; a clang build runs each for a few seconds.
    # The whole tree is instrumented for coverage, so the fuzzers see into the code under test.
    CC=clang CXX=clang++ cmake -S . -B "$FUZZ" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_TESTS=OFF -DQV_WERROR=ON \
      -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link "${BUILD_FLAGS[@]}" >/dev/null
    nice -n 19 cmake --build "$FUZZ" -j"$(nproc)" --target qv_fuzzers
    stage "fuzz build (beside the others)"
  fi
) >"$SIDE_LOG" 2>&1 &
SIDE_BUILDS=$!
set +m
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_TESTS=ON -DQV_WERROR=ON "${BUILD_FLAGS[@]}" >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
stage "sanitizer build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Each test program runs as one process per shard (cmake/qv.cmake), its tests twice over in one
# process, each round in an order shuffled with a fixed seed: a test that passes alone but fails
# after a neighbour has left state behind, or after its own first round has, fails here, and again
# the same way on the next run (the output names the seed and the round; pass --gtest_shuffle
# --gtest_random_seed=<seed> --gtest_repeat=2 with the shard's GTEST_* variables to repeat it).
# Tests wait on servers, sleeps and child processes, so twice as many run as there are cores. A
# failed shard's output names the failed test ("[  FAILED  ]", or the "[ RUN      ]" before a
# crash); the middle of a very long output is what gets cut.
JOBS=$(($(nproc) * 2))
# A shard that fails in its first round and passes its second has its failure in the middle of
# its output, which is what gets cut: once CTest has failed, the failures' own lines are printed
# again from its log, last.
failures() {
  local log=$1/Testing/Temporary/LastTest.log
  echo "the failures, from $log:"
  grep -a -B2 -A12 -E ': Failure$|^\[  FAILED  \]|ERROR: (Address|Leak|Thread)Sanitizer|WARNING: ThreadSanitizer|runtime error:|took longer than [0-9]+ s: stopping' "$log" \
    | head -300 || true
}

GTEST_REPEAT=2 GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=1 \
  ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS" --timeout 600 --test-output-truncation middle \
  || { failures "$BUILD"; exit 1; }
stage tests

# What the builds beside the tests still had to do once the tests had ended.
SIDE_OK=1
wait "$SIDE_BUILDS" || SIDE_OK=0
SIDE_BUILDS=
grep '^stage ' "$SIDE_LOG" || true
stage "waiting for the builds beside the tests (their CPU time included)"
[ "$SIDE_OK" = 1 ] || { echo "the ThreadSanitizer or fuzz build failed:"; tail -60 "$SIDE_LOG"; exit 1; }

TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$TSAN" -L threads --output-on-failure -j"$JOBS" --timeout 600 --test-output-truncation middle \
  || { failures "$TSAN"; exit 1; }
stage "thread sanitizer tests"

if [ "$FUZZ_TARGETS" = 1 ]; then
  # Each target starts from a copy of its seeds (scripts/fuzz-seeds.txt), so the source tree
  # stays clean and what a run adds is dropped with the build folder.
  shopt -s nullglob
  rm -f "$FUZZ/failed"
  targets=("$FUZZ"/fuzz/*_fuzz)
  # The stage takes about a minute whatever the number of cores: the targets share 60 s of every
  # core, each at least 2 s and at most 10 s (QV_FUZZ_SECONDS sets a target's time instead).
  # Each target first runs all of its seeds, whatever its time.
  seconds=${QV_FUZZ_SECONDS:-$((60 * $(nproc) / (${#targets[@]} > 0 ? ${#targets[@]} : 1)))}
  [ -n "${QV_FUZZ_SECONDS:-}" ] || seconds=$((seconds < 2 ? 2 : seconds > 10 ? 10 : seconds))
  for f in "${targets[@]}"; do
    name=$(basename "$f")
    seeds=$(awk -v t="$name" '$1 == t { $1 = ""; print; found = 1 } END { exit !found }' scripts/fuzz-seeds.txt) \
      || { echo "fuzz target $name has no seeds in scripts/fuzz-seeds.txt"; exit 1; }
    corpus="$FUZZ/corpus/$name"
    rm -rf "$corpus" && mkdir -p "$corpus"
    read -ra patterns <<<"$seeds"
    n=0
    for pattern in "${patterns[@]}"; do
      before=$n
      for match in $pattern; do
        for file in "$match" "$match"/*; do
          [ -f "$file" ] || continue
          n=$((n + 1))
          head -c 16384 "$file" >"$corpus/seed$n"
        done
      done
      [ "$n" -gt "$before" ] || { echo "seed $pattern of $name names no file"; exit 1; }
    done
    echo "fuzzing $name for $seconds s from $n seeds"
    # One target per core at a time: each still gets its full time on a core of its own.
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
    ("$f" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" >"$f.log" 2>&1 \
      || { echo "fuzz target $name failed:"; tail -40 "$f.log"; touch "$FUZZ/failed"; }) &
  done
  wait
  stage fuzzing
  [ ! -e "$FUZZ/failed" ] || exit 1
fi
