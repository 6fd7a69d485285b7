#!/usr/bin/env bash
# Lays out our own C++ sources by .clang-format: every .cpp and .h under common/, context/, audio/,
# src/, tests/ and bench/ (nothing there is third-party; generated sources live in the build folder).
# Usage: scripts/format-cpp.sh           rewrite the files in place
#        scripts/format-cpp.sh --check   list the files that differ and fail if any does
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-}
case "$mode" in
  "" | --check) ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

mapfile -d '' sources < <(find common context audio src tests bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ -z "$mode" ]; then
  clang-format -i "${sources[@]}"
  exit 0
fi
differing=0
for source in "${sources[@]}"; do
  if ! clang-format --dry-run --Werror "$source" 2>/dev/null; then
    echo "not formatted: $source"
    differing=$((differing + 1))
  fi
done
echo "format-cpp: $differing of ${#sources[@]} files differ from .clang-format"
[ "$differing" -eq 0 ]
