#pragma once
// How audio_start runs the microphone: hands-free or push-to-talk, muted or not, and the delay
// of the far-end reference before echo cancelling.
#include <cstdint>

namespace orv::audio {

enum class AudioMode { hands_free, push_to_talk };

struct EngineConfig {
  AudioMode mode = AudioMode::hands_free;
  bool muted = false;
  std::uint32_t referenceDelayMs = 0;  // stored as given; the capture path caps it at 500
  bool operator==(const EngineConfig&) const = default;
};

}  // namespace orv::audio
