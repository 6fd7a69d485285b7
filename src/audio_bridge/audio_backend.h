#pragma once
// The host's one audio object: a lock around the audio engine. Every audio command but the
// loopback check runs its engine operation under this lock. The lock remembers failure: if an
// operation ends by an escaping fault, every later command answers the poisoned-lock text
// without touching the engine.
#include <memory>
#include <mutex>
#include <string_view>

#include "audio/device/device_layer.h"
#include "audio/engine/audio_engine.h"
#include "common/result.h"

namespace orv {

inline constexpr std::string_view kPoisonedLockText = "poisoned lock: another task failed inside";

class AudioBackend {
 public:
  explicit AudioBackend(std::shared_ptr<audio::DeviceLayer> layer, audio::EngineOptions options = {})
      : deviceLayer_(layer), engine_(std::move(layer), std::move(options)) {}
  // Destroying the backend stops a running engine as audio_stop does.
  ~AudioBackend() = default;
  AudioBackend(const AudioBackend&) = delete;
  AudioBackend& operator=(const AudioBackend&) = delete;

  // Runs op(engine) under the lock. op answers a Result; a fault escaping it poisons the lock and
  // travels on to the caller.
  template <class Op>
  auto with_engine(Op&& op) -> decltype(op(std::declval<audio::AudioEngine&>())) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return fail(std::string(kPoisonedLockText));
    try {
      return op(engine_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  // The device layer, reachable without the lock (the loopback check lists devices while a call runs).
  audio::DeviceLayer& device_layer() const { return *deviceLayer_; }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  std::shared_ptr<audio::DeviceLayer> deviceLayer_;
  audio::AudioEngine engine_;
};

}  // namespace orv
