#!/usr/bin/env bash
# Installs the build into a fresh prefix and updates that prefix's desktop database, as a package
# manager's trigger would. The installed program is then replaced by PROGRAM, the test build's own
# (with the test switches), so that the launch tests can watch the program a launcher starts.
# Usage: install_prefix.sh BUILD_DIR PREFIX PROGRAM
set -euo pipefail
build=$1 prefix=$2 program=$3
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix"
install -m 0755 "$program" "$prefix/bin/orv-desktop"
update-desktop-database "$prefix/share/applications"
