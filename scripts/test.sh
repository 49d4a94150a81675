#!/usr/bin/env bash
# Configures, builds and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MOFRA_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
