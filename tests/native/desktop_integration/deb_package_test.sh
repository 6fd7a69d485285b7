#!/usr/bin/env bash
# Builds the Debian package from the build folder with CPack (into BUILD_DIR/package, where a user
# finds it), checks that it holds the program's desktop files with computed dependencies, and runs
# lintian on it: no error may remain; and that its program has no test switch: none of their names
# is in it, and, started with them all set (beside the test build's program, which answers them), it
# ignores them. Usage: deb_package_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -f "$build"/package/orv-desktop_*.deb
(cd "$build" && cpack -G DEB --config CPackConfig.cmake) >"$build/package-cpack.log" 2>&1 || {
  cat "$build/package-cpack.log"; exit 1; }
debs=("$build"/package/orv-desktop_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "no single package in $build/package"
  exit 1
fi
deb=${debs[0]}
echo "package: $deb"

# Owner, mode and path of every entry.
listing=$(dpkg-deb --contents "$deb")
entry() { awk -v p="./$1" '$6 == p { print $1, $2 }' <<<"$listing"; }
expected=(
  "usr/bin/orv-desktop -rwxr-xr-x"
  "usr/lib/orv-desktop/web-extensions/liborv-web-extension.so -rw-r--r--"
  "usr/share/applications/com.tavimor.desktop.desktop -rw-r--r--"
  "usr/share/metainfo/com.tavimor.desktop.metainfo.xml -rw-r--r--"
  "usr/share/icons/hicolor/scalable/apps/com.tavimor.desktop.svg -rw-r--r--"
  "usr/share/man/man1/orv-desktop.1.gz -rw-r--r--"
  "usr/share/doc/orv-desktop/copyright -rw-r--r--"
  "usr/share/doc/orv-desktop/changelog.gz -rw-r--r--"
)
for size in 16 24 32 48 64 128 256 512; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/com.tavimor.desktop.png -rw-r--r--")
done
for line in "${expected[@]}"; do
  read -r path mode <<<"$line"
  [ "$(entry "$path")" = "$mode root/root" ] || fail "$path: '$(entry "$path")', expected '$mode root/root'"
done
# Nothing outside /usr, nothing in the user's folders.
outside=$(awk '($6 != "./" && $6 !~ /^\.\/usr\//) || $6 ~ /^\.\/usr\/local\// { print $6 }' <<<"$listing")
[ -z "$outside" ] || fail "entries outside /usr: $outside"

# Dependencies computed from the executable's libraries, not a hand-written list.
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libsecret-1-0 libportaudio2; do
  grep -q "\\b$library\\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done
# No maintainer script of ours: the desktop's triggers register the entry and the icon.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'postinst|prerm|postrm|preinst' || true)
[ -z "$scripts" ] || fail "maintainer scripts: $scripts"

# The version a user sees in the software centre and in the changelog is the package's.
version=$(dpkg-deb --field "$deb" Version)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb --extract "$deb" "$unpacked"
changelog_version=$(zcat "$unpacked/usr/share/doc/orv-desktop/changelog.gz" | sed -n '1s/^orv-desktop (\([^)]*\)).*/\1/p')
release_version=$(grep -o '<release version="[^"]*"' "$unpacked/usr/share/metainfo/com.tavimor.desktop.metainfo.xml" |
  head -n 1 | cut -d'"' -f2)
[ "$changelog_version" = "$version" ] || fail "changelog names $changelog_version, the package is $version"
[ "$release_version" = "$version" ] || fail "the metainfo's latest release is $release_version, the package is $version"

# The page extension sits where the program looks for it (bin/../lib/orv-desktop/web-extensions),
# offers the engine its entry point, and the packaged program started from the package's tree loads it.
extension="$unpacked/usr/lib/orv-desktop/web-extensions/liborv-web-extension.so"
nm -D --defined-only "$extension" | grep -qw webkit_web_extension_initialize ||
  fail "the page extension lacks its entry point"
"$here/../../with-session.sh" "$here/page_extension_loaded.sh" "$unpacked/usr/bin/orv-desktop" ||
  fail "the packaged program does not load its page extension"

# No test switch in the packaged program: not one of their names, nor the test handler's.
program="$unpacked/usr/bin/orv-desktop"
switches=$(strings -a "$program" | grep -E 'ORV_TEST_|orvtest' || true)
[ -z "$switches" ] || fail "the packaged program carries test switches: $switches"
if [ -d "$build/src/shipped" ]; then  # a test build: its own program answers the switches
  "$here/../../with-session.sh" "$here/test_switches_ignored.sh" "$program" "$build/src/orv-desktop" ||
    fail "the packaged program answers the test switches"
fi

echo "--- lintian"
lintian --fail-on error --display-info --tag-display-limit 0 "$deb" || fail "lintian reports errors"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "package checks passed"
