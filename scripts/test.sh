#!/usr/bin/env bash
# Installs what is missing, builds, and runs the test tiers: native (ctest), ui (type check, lint and
# Vitest, with the protocol test peer), browser (the page in Chromium) and e2e (the real executable under Xvfb).
# Usage: scripts/test.sh [native] [ui] [browser] [e2e]   (no argument: all of them)
set -uo pipefail
cd "$(dirname "$0")/.."
tiers=("$@")
[ ${#tiers[@]} -gt 0 ] || tiers=(native ui browser e2e)

bash scripts/install-deps.sh || exit 1
bash scripts/build.sh || exit 1

mkdir -p build/test-logs
status=0
summaries=()
for tier in "${tiers[@]}"; do
  echo "=== tier: $tier"
  case "$tier" in
    native)
      (cd build && ctest --output-on-failure --timeout 600 -j"$(nproc)") 2>&1 | tee build/test-logs/native.log
      [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
      summaries+=("$(grep -E 'tests passed|tests failed' build/test-logs/native.log | tail -n 1)")
      ;;
    ui|browser|e2e)
      if [ "$tier" = ui ]; then
        npm run -s typecheck && npm run -s lint || status=1
      fi
      report=build/test-logs/vitest-$tier.json
      rm -f "$report"
      npx vitest run --project "$tier" --passWithNoTests \
        --reporter=default --reporter=json --outputFile.json="$report" || status=1
      summaries+=("$(node scripts/vitest-summary.mjs "$report" "$tier")")
      ;;
    *) echo "unknown tier: $tier (native, ui, browser, e2e)"; exit 2 ;;
  esac
done

echo "=== summary"
printf '%s\n' "${summaries[@]}"
exit $status
