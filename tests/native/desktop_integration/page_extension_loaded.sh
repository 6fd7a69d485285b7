#!/usr/bin/env bash
# The program, started as a user starts it, loads its page extension into its page engine's process
# (found from the program's own folder, whatever the environment). Run inside tests/with-session.sh.
# Usage: page_extension_loaded.sh PROGRAM
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work" 2>/dev/null || true' EXIT
env XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" NO_AT_BRIDGE=1 \
  "$program" >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 1200); do
  for child in $(pgrep -P "$pid" || true); do
    if grep -q 'liborv-web-extension\.so' "/proc/$child/maps" 2>/dev/null; then
      kill "$pid"; wait "$pid" 2>/dev/null || true
      exit 0
    fi
  done
  sleep 0.1
done
echo "FAIL: no process of the program loaded its page extension"; cat "$work/err"
exit 1
