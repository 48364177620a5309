#!/usr/bin/env bash
# Builds the optimised program folder and prints where it is.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
echo "Program folder: $(cd "$BUILD/dist" && pwd)"
