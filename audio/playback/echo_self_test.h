#pragma once
// Synthetic echo self-check: a fresh echo canceller is driven with pseudo-random far-end noise and
// its two-path echo (plus a faint tone), and the echo it removes is measured over the second half.
#include <cstdint>

#include "audio/engine/records.h"

namespace orv::audio {

struct EchoSelfTestFigures {
  float inputRms = 0;          // RMS of the near-end signal over the measured half
  float aecAttenuationDb = 0;  // echo-return-loss enhancement over the same half
};

// durationMs of 16 kHz audio, at most 10000; the same duration always gives the same figures.
EchoSelfTestFigures echo_self_test(std::uint32_t durationMs);

// The loopback check's answer: one second of the self-test beside the number of devices listed
// (inputs plus outputs); ok when there is at least one device.
LoopbackTestResult loopback_test_result(std::uint64_t devicesFound);

}  // namespace orv::audio
