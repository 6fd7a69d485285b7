#!/usr/bin/env bash
# Installs the build into a fresh prefix and updates that prefix's desktop database, as a package
# manager's trigger would. Usage: install_prefix.sh BUILD_DIR PREFIX
set -euo pipefail
build=$1 prefix=$2
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix"
update-desktop-database "$prefix/share/applications"
