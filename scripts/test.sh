#!/usr/bin/env bash
# Installs what is missing, builds, and runs the test tiers: native (ctest: GoogleTest, and the real
# executable under Xvfb with a private session bus), ui (type check, lint and Vitest, with the protocol
# test peer), browser (the page in Chromium), e2e (the real executable driven by WebKitWebDriver
# against the test peer, under Xvfb) and tsan (the audio engine's threaded tests built with
# ThreadSanitizer in build-tsan/).
# Usage: scripts/test.sh [native] [ui] [browser] [e2e] [tsan]   (no argument: all of them)
set -uo pipefail
cd "$(dirname "$0")/.."
tiers=("$@")
[ ${#tiers[@]} -gt 0 ] || tiers=(native ui browser e2e tsan)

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
      wrap=()
      [ "$tier" = e2e ] && wrap=(tests/with-session.sh)
      "${wrap[@]}" npx vitest run --project "$tier" --passWithNoTests \
        --reporter=default --reporter=json --outputFile.json="$report" || status=1
      summaries+=("$(node scripts/vitest-summary.mjs "$report" "$tier")")
      ;;
    tsan)
      tsan_targets=(audio_engine_stress_test audio_engine_test audio_fake_device_test audio_bridge_test audio_playback_test)
      tsan_tests='^(EngineStress|AudioEngineTest|EngineStartFailures|FakeDeviceLayer|AudioCommands|AudioDispatch|Rings)\.'
      { cmake -S . -B build-tsan -G Ninja -DORV_SANITIZE=thread >/dev/null &&
        ninja -C build-tsan "${tsan_targets[@]}" &&
        (cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
          ctest --output-on-failure --timeout 600 -j"$(nproc)" -R "$tsan_tests"); } 2>&1 | tee build/test-logs/tsan.log
      [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
      summaries+=("tsan: $(grep -E 'tests passed|tests failed' build/test-logs/tsan.log | tail -n 1)")
      ;;
    *) echo "unknown tier: $tier (native, ui, browser, e2e, tsan)"; exit 2 ;;
  esac
done

echo "=== summary"
printf '%s\n' "${summaries[@]}"
exit $status
