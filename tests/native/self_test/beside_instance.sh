#!/usr/bin/env bash
# Runs under tests/with-session.sh: "--self-test" while an instance of the application runs beside
# it reports success and leaves that instance and its folders as they were.
# Usage: beside_instance.sh PATH-TO-orv-desktop
set -uo pipefail
exe=$1
home=$(mktemp -d)
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data
trap 'kill "$app" 2>/dev/null; wait "$app" 2>/dev/null; rm -rf "$home"' EXIT

# The instance reports its windows (ORV_TEST_HOOKS): it has settled once its main window is mapped
# and has saved its placement, which it does when the window first gets its size. A busy machine
# takes its time, so the wait follows those two things, up to a bound that only a hung start reaches.
ORV_TEST_HOOKS=1 "$exe" >"$home/app.out" 2>"$home/app.err" &
app=$!
settled() { grep -q '^orv-test: mapped main ' "$home/app.out" 2>/dev/null && [ -f "$home/data/com.tavimor.desktop/bounds.json" ]; }
for _ in $(seq 1 1200); do
  settled && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app" 2>/dev/null || { echo "the application did not start"; cat "$home/app.err"; exit 1; }
settled || { echo "the application did not show its window and save its placement within 120 s"; cat "$home/app.out" "$home/app.err"; exit 1; }

# What the self-test could touch: the configuration folder (vault files) and the saved bounds. The
# web view's own storage under the data folder changes on its own and is left out.
listing() { find "$home/config" "$home/data" -maxdepth 2 \( -path "$home/config*" -o -name bounds.json \) -printf '%p %s %T@\n' 2>/dev/null | sort; }
before=$(listing)
report=$(TMPDIR=$home "$exe" --self-test 2>"$home/self-test.err")
status=$?
after=$(listing)

fail=0
[ "$status" -eq 0 ] || { echo "self-test exit code $status: $(cat "$home/self-test.err")"; fail=1; }
case "$report" in
  '{"identifier":"com.tavimor.desktop","keyring":"ok","localDaruva":{'*'},"self_test":"ok","stream":"ok"}') ;;
  *) echo "unexpected report: $report"; fail=1 ;;
esac
kill -0 "$app" 2>/dev/null || { echo "the running instance ended"; fail=1; }
[ "$before" = "$after" ] || { echo "the instance's folders changed:"; diff <(echo "$before") <(echo "$after"); fail=1; }
[ -z "$(find "$home" -maxdepth 1 -name '.tmp*')" ] || { echo "the self-test left its folder"; fail=1; }
[ "$fail" -eq 0 ] && echo "self-test beside a running instance: ok"
exit "$fail"
