#!/usr/bin/env bash
# Installs what is missing, builds, and runs the test tiers: native (ctest: GoogleTest, and the real
# executable under Xvfb with a private session bus, and the C++ layout check), ui (type check, lint,
# prettier --check and Vitest, with the protocol test peer), browser (the page in Chromium), e2e (the
# real executable driven by WebKitWebDriver against the test peer, under Xvfb) and tsan (the audio
# engine's threaded tests built with ThreadSanitizer in build-tsan/). The fuzz tier (never part of
# the default run) builds the libFuzzer targets with clang, ASan and UBSan in build-fuzz/ and runs
# each for ORV_FUZZ_SECONDS (default 60), keeping its corpus in build-fuzz/corpus/.
# Usage: scripts/test.sh [native] [ui] [browser] [e2e] [tsan] [fuzz]   (no argument: all but fuzz)
set -uo pipefail
cd "$(dirname "$0")/.."
tiers=("$@")
[ ${#tiers[@]} -gt 0 ] || tiers=(native ui browser e2e tsan)

bash scripts/install-deps.sh || exit 1
bash scripts/build.sh || exit 1

mkdir -p build/test-logs
status=0
summaries=()
# The tail of a ctest log: its pass/fail line, then the names ctest lists as failed, indented.
ctest_summary() {
  grep -E 'tests passed|tests failed' "$1" | tail -n 1
  sed -n '/The following tests FAILED:/,$p' "$1" | grep -E '^[[:space:]]+[0-9]+ - ' | sed 's/^[[:space:]]*/  FAILED /'
}
# A limit for an unloaded machine times the one-minute load average over the cores (1 to 8), as
# cmake/LoadFactor.cmake scales the tests that name their own: for the tests that do not.
load_scaled_seconds() {
  awk -v base="$1" -v cores="$(nproc)" '{ f = $1 / cores; if (f < 1) f = 1; if (f > 8) f = 8; printf "%d", base * f }' /proc/loadavg
}
for tier in "${tiers[@]}"; do
  echo "=== tier: $tier"
  case "$tier" in
    native)
      (cd build && ctest --output-on-failure --timeout "$(load_scaled_seconds 600)" -j"$(nproc)") 2>&1 | tee build/test-logs/native.log
      [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
      summaries+=("$(ctest_summary build/test-logs/native.log)")
      ;;
    ui|browser|e2e)
      if [ "$tier" = ui ]; then
        npm run -s typecheck && npm run -s lint || status=1
        npm run -s format:check || status=1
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
          ctest --output-on-failure --timeout "$(load_scaled_seconds 600)" -j"$(nproc)" -R "$tsan_tests"); } 2>&1 | tee build/test-logs/tsan.log
      [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
      summaries+=("tsan: $(ctest_summary build/test-logs/tsan.log)")
      ;;
    fuzz)
      fuzz_targets=(fuzz_command_args fuzz_base64 fuzz_window_bounds fuzz_vault fuzz_asset_path fuzz_connect_link fuzz_page_bytes)
      fuzz_seconds=${ORV_FUZZ_SECONDS:-60}
      fuzz_failed=()
      { CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DORV_FUZZ=ON -DORV_SANITIZE=address,undefined \
          "-DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -fno-sanitize-recover=undefined" \
          "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -fno-sanitize-recover=undefined" >/dev/null &&
        ninja -C build-fuzz "${fuzz_targets[@]}"; } 2>&1 | tee build/test-logs/fuzz.log
      if [ "${PIPESTATUS[0]}" -ne 0 ]; then
        status=1
        fuzz_failed=(build)
      else
        for target in "${fuzz_targets[@]}"; do
          corpus=build-fuzz/corpus/$target
          mkdir -p "$corpus" "build-fuzz/findings/$target"
          seeds=(); [ -d "tests/fuzz/seeds/$target" ] && seeds=("tests/fuzz/seeds/$target")
          echo "--- $target (${fuzz_seconds}s)" | tee -a build/test-logs/fuzz.log
          "build-fuzz/tests/fuzz/$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
            -artifact_prefix="build-fuzz/findings/$target/" "$corpus" "${seeds[@]}" 2>&1 |
            grep -E '^(stat::number_of_executed_units|stat::new_units_added|==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)' |
            tee -a build/test-logs/fuzz.log
          [ "${PIPESTATUS[0]}" -eq 0 ] || fuzz_failed+=("$target")
        done
        [ ${#fuzz_failed[@]} -eq 0 ] || status=1
      fi
      summaries+=("fuzz: ${#fuzz_targets[@]} targets, ${fuzz_seconds}s each, failed: ${fuzz_failed[*]:-none}")
      ;;
    *) echo "unknown tier: $tier (native, ui, browser, e2e, tsan, fuzz)"; exit 2 ;;
  esac
done

echo "=== summary"
printf '%s\n' "${summaries[@]}"
exit $status
