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
# One clang-format over every file (one process per file takes minutes on a busy machine); it names
# each place that differs as "path:line:column: error: ...", and the list keeps each path once.
if report=$(clang-format --dry-run --Werror "${sources[@]}" 2>&1); then
  echo "format-cpp: none of ${#sources[@]} files differs from .clang-format"
  exit 0
fi
mapfile -t differing < <(grep -oE '^[^:]+:[0-9]+:[0-9]+: (error|warning):' <<<"$report" | cut -d: -f1 | sort -u)
if [ "${#differing[@]}" -eq 0 ]; then
  echo "$report" >&2
  echo "format-cpp: clang-format failed" >&2
  exit 1
fi
printf 'not formatted: %s\n' "${differing[@]}"
echo "format-cpp: ${#differing[@]} of ${#sources[@]} files differ from .clang-format"
exit 1
