#!/usr/bin/env bash
# Runs a command inside its own X display (Xvfb) and its own private D-Bus session bus.
# Usage: tests/with-session.sh COMMAND [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  dbus-run-session --config-file="$here/session-bus.conf" -- bash -c '
    status=0
    "$@" || status=$?
    # A keyring daemon the bus started for this session must not outlive it: it would keep the
    # caller'"'"'s output open after the session ends.
    for pid in $(pgrep -x gnome-keyring-d || true); do
      if { tr "\0" "\n" < "/proc/$pid/environ"; } 2>/dev/null | grep -qxF "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"; then
        kill "$pid" 2>/dev/null || true
      fi
    done
    exit "$status"' with-session "$@"
