#pragma once
// The records the audio engine hands to the interface, and their JSON texts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace orv::audio {

inline constexpr std::uint32_t kCaptureRateHz = 16000;
inline constexpr std::size_t kFrameSamples = 320;  // 20 ms at 16 kHz

// A finished capture frame as the capture callback produces it: fixed size, so handing it on
// needs no allocation on the device thread. make_frame_event turns it into the event payload.
struct CapturedFrame {
  std::array<std::int16_t, kFrameSamples> samples{};
  float rms = 0;
  float peak = 0;
  bool vadActive = false;
  std::uint64_t seq = 0;
};

// Payload of "orv://audio-capture".
struct AudioFrameEvent {
  std::string pcm16Base64;  // 640 bytes of 16-bit little-endian samples, standard base64
  std::uint32_t sampleRate = kCaptureRateHz;
  std::uint64_t samples = kFrameSamples;
  float rms = 0;
  float peak = 0;
  bool vadActive = false;
  std::uint64_t seq = 0;
};

// Payload of "orv://audio-rendered".
struct AudioRenderedEvent {
  std::string chunkId;
  std::uint64_t queuedMs = 0;
  bool flushed = false;
};

// Answer of audio_loopback_test.
struct LoopbackTestResult {
  float aecAttenuationDb = 0;
  std::uint64_t devicesFound = 0;
  float inputRms = 0;
  bool ok = false;
  bool synthetic = true;
};

AudioFrameEvent make_frame_event(const CapturedFrame& frame);

// Keys in declaration order; rms and peak in their shortest single-precision form.
std::string to_json_text(const AudioFrameEvent& event);
// Keys in declaration order.
std::string to_json_text(const AudioRenderedEvent& event);
// Keys in alphabetical order; the two numbers widened to double and written shortest.
nlohmann::json to_json(const LoopbackTestResult& result);

}  // namespace orv::audio
