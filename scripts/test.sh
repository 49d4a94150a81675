#!/usr/bin/env bash
# Configures, builds and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MOFRA_BUILD_DIR:-build}
# Without debug information: the test build compiles about a quarter
# quicker and links smaller files, and no test reads it. As a unity build:
# each target's sources are compiled in batches of eight, which parse the
# Qt and test-framework headers once per batch instead of once per file.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOFRA_DEBUG_INFO=OFF \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8 "$@"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
