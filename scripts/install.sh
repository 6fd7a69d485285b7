#!/usr/bin/env bash
# Builds Orv Desktop and installs it for the desktop: the program, its menu entry (the handler of
# orv:// links) and its icon.
#   scripts/install.sh                 build the Debian package (build/package/) and install it with apt
#   scripts/install.sh --prefix DIR    install into DIR instead (for example ~/.local), no root needed
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=""
case "${1:-}" in
  "") ;;
  --prefix) [ $# -eq 2 ] || { echo "usage: $0 [--prefix DIR]" >&2; exit 2; }; prefix=$(realpath -m "$2") ;;
  *) echo "usage: $0 [--prefix DIR]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh
bash scripts/build.sh -DORV_TEST_SWITCHES=OFF -DORV_WERROR=OFF  # the program without the test switches; a warning never stops it

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
if [ -z "$prefix" ]; then
  rm -f build/package/orv-desktop_*.deb
  (cd build && cpack -G DEB --config CPackConfig.cmake)
  deb=$(ls build/package/orv-desktop_*.deb)
  # apt resolves the package's dependencies; the desktop's triggers register the entry and icon.
  $SUDO apt-get install -y "./$deb"
  exit 0
fi

cmake --install build --prefix "$prefix" --strip
update-desktop-database "$prefix/share/applications"
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) echo "note: $prefix/bin is not on PATH; the desktop entry starts \"orv-desktop\" from PATH" ;;
esac
