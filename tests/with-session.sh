#!/usr/bin/env bash
# Runs a command inside its own X display (Xvfb) and its own private D-Bus session bus.
# Usage: tests/with-session.sh COMMAND [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  dbus-run-session --config-file="$here/session-bus.conf" -- "$@"
