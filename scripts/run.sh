#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Orv Desktop and starts it. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh -DORV_TEST_SWITCHES=OFF -DORV_WERROR=OFF  # the program without the test switches; a warning never stops it
exec ./build/src/orv-desktop "$@"
