#!/usr/bin/env bash
# Configures and builds everything (npm packages, the page, the host, tests and benchmarks) into build/.
# The build is a test build: build/src/orv-desktop has the test switches (ORV_TEST_*) that the test
# tiers use, and the program that is installed or packaged (build/src/shipped/orv-desktop) has none.
# scripts/run.sh and scripts/install.sh pass -DORV_TEST_SWITCHES=OFF: one program, without them.
# Compiler warnings in our own code fail this build (ORV_WERROR); run.sh and install.sh turn that off.
# Usage: scripts/build.sh [extra cmake -D options]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${ORV_BUILD_DIR:-build}
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
cmake -S . -B "$build_dir" -G Ninja -DORV_TEST_SWITCHES=ON -DORV_WERROR=ON "$@" >/dev/null
ninja -C "$build_dir"
