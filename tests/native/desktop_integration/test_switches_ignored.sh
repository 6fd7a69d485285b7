#!/usr/bin/env bash
# The packaged program ignores every test switch. Run inside tests/with-session.sh.
# Usage: test_switches_ignored.sh SHIPPED_PROGRAM TEST_PROGRAM
# Both start with ORV_TEST_HOOKS, ORV_TEST_SCRIPT (a script posting to the test handler) and
# ORV_TEST_AUTOMATION set. The test build's program reports its window and the script's message
# (which shows that the run can see the switches at all); the shipped one, once its window is up,
# prints nothing of the kind for three times as long as the test build needed.
set -euo pipefail
shipped=$1 tested=$2
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work" 2>/dev/null || true' EXIT
cat >"$work/script.js" <<'JS'
document.addEventListener("DOMContentLoaded", () => window.webkit.messageHandlers.orvtest.postMessage({injected: true}));
JS
run() {  # program name: starts it in its own home, output in $work/name.out
  mkdir -p "$work/$2"
  env XDG_DATA_HOME="$work/$2/data" XDG_CONFIG_HOME="$work/$2/config" XDG_CACHE_HOME="$work/$2/cache" \
    NO_AT_BRIDGE=1 ORV_TEST_HOOKS=1 ORV_TEST_SCRIPT="$work/script.js" ORV_TEST_AUTOMATION=1 \
    "$1" >"$work/$2.out" 2>"$work/$2.err" &
  echo $!
}
started=$(date +%s%N)
pid=$(run "$tested" tested)
for _ in $(seq 600); do grep -q '"injected":true' "$work/tested.out" && break; sleep 0.1; done
grep -q '"injected":true' "$work/tested.out" || { echo "FAIL: the test build ignored its switches"; cat "$work/tested.err"; exit 1; }
needed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
kill "$pid"; wait "$pid" 2>/dev/null || true

pid=$(run "$shipped" shipped)
# The shipped program's main window, once mapped. Searched again until found: one search ends
# with an X error when a window it lists goes away before it is queried (a start's passing windows).
shown=false
for _ in $(seq 1200); do
  if xdotool search --onlyvisible --pid "$pid" --name '^Orv Desktop$' >/dev/null 2>&1; then shown=true; break; fi
  sleep 0.1
done
$shown || { echo "FAIL: the shipped program showed no window"; cat "$work/shipped.err"; exit 1; }
sleep "$(( (3 * needed_ms + 999) / 1000 ))"
if grep -q 'orv-test' "$work/shipped.out"; then
  echo "FAIL: the shipped program answered the test switches:"; cat "$work/shipped.out"; exit 1
fi
kill "$pid"; wait "$pid" 2>/dev/null || true
echo "the shipped program ignored the test switches (the test build answered within ${needed_ms} ms)"
