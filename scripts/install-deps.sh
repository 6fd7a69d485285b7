#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Orv Desktop needs.
# Safe to run again: apt-get only adds what is missing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git ca-certificates nodejs
  # native host
  libgtk-3-dev libwebkit2gtk-4.1-dev libegl-dev libayatana-appindicator3-dev libsecret-1-dev
  libnotify-dev libx11-dev libxcb1-dev libpng-dev libssl-dev libbrotli-dev nlohmann-json3-dev
  libcurl4-openssl-dev portaudio19-dev libasound2-dev
  # tests
  libgtest-dev libgmock-dev libxtst-dev curl libbenchmark-dev xvfb xauth dbus dbus-x11 at-spi2-core
  gnome-keyring libsecret-tools chromium webkit2gtk-driver pulseaudio pulseaudio-utils libasound2-plugins xdotool x11-apps
  python3 fonts-dejavu-core minisign openssl clang-format
  # Debian package (CPack with dpkg-shlibdeps) and the desktop integration tests
  dpkg-dev file desktop-file-utils appstream lintian xdg-utils libglib2.0-bin
  # fuzz tier: libFuzzer from Debian's clang
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "install-deps: installed ${missing[*]}"
