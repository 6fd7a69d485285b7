/*
 * Runs the canceller without any audio device. Each step makes one far-end sample, mixes earlier
 * ones into a near-end sample and passes both through the canceller; the energies before and after
 * it become the figures. All state is local and the seed fixed, so calls do not influence each
 * other.
 */
#include "audio/playback/echo_self_test.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "audio/dsp/echo_canceller.h"

namespace orv::audio {

EchoSelfTestFigures echo_self_test(std::uint32_t durationMs) {
  const std::uint64_t n = static_cast<std::uint64_t>(std::min<std::uint32_t>(durationMs, 10000)) * 16;
  const std::uint64_t half = n / 2;
  EchoCanceller canceller;
  std::array<float, 64> ring{};
  std::uint32_t seed = 711;
  float nearEnergy = 0.0f;
  float outEnergy = 0.0f;
  for (std::uint64_t t = 0; t < n; ++t) {
    seed = seed * 1664525u + 1013904223u;  // stepped before its first use
    const float far = (static_cast<float>(static_cast<std::int32_t>(seed)) * (1.0f / 2147483648.0f)) * 0.4f;
    // Both echoes are read before this step's sample is stored. Adding 64 keeps the subtraction
    // from going below zero: at t = 0 the slots are 49 and 12, still silent.
    const float a = ring[(t + 64 - 15) % 64];  // 15 samples ago (0.94 ms)
    const float b = ring[(t + 64 - 52) % 64];  // 52 samples ago (3.25 ms)
    ring[t % 64] = far;
    const float nearSample = (std::sin(static_cast<float>(t) * 0.31f) * 0.001f) + ((b * 0.18f) + (a * 0.55f));
    const float out = canceller.process(nearSample, far);
    if (t >= half) {
      nearEnergy = nearEnergy + nearSample * nearSample;
      outEnergy = outEnergy + out * out;
    }
  }
  EchoSelfTestFigures figures;
  figures.inputRms = std::sqrt(nearEnergy / static_cast<float>(std::max<std::uint64_t>(n - half, 1)));
  // The small terms keep the ratio finite: a duration of 0 gives log10(1), hence 0 dB.
  figures.aecAttenuationDb = std::log10((nearEnergy + 1e-12f) / (outEnergy + 1e-12f)) * 10.0f;
  return figures;
}

LoopbackTestResult loopback_test_result(std::uint64_t devicesFound) {
  const EchoSelfTestFigures figures = echo_self_test(1000);
  LoopbackTestResult result;
  result.aecAttenuationDb = figures.aecAttenuationDb;
  result.devicesFound = devicesFound;
  result.inputRms = figures.inputRms;
  result.ok = devicesFound > 0;
  result.synthetic = true;
  return result;
}

}  // namespace orv::audio
