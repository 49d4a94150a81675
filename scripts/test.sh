#!/usr/bin/env bash
# Configures, builds and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MOFRA_BUILD_DIR:-build}
# Without debug information: the test build compiles about a quarter
# quicker and links smaller files, and no test reads it.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOFRA_DEBUG_INFO=OFF "$@"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
