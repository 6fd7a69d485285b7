#pragma once
// The object behind the audio commands: whether a call's audio runs, which devices are selected,
// how the microphone is gated, and the engine thread that holds one input and one output stream
// while a run lasts. Not locked by itself: its owner serialises every call (the backend lock).
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/device/device_layer.h"
#include "audio/engine/control_state.h"
#include "audio/engine/device_catalog.h"
#include "audio/engine/engine_channels.h"
#include "audio/engine/engine_config.h"
#include "audio/engine/engine_thread.h"
#include "audio/engine/sinks.h"
#include "audio/playback/playback_state.h"
#include "common/result.h"

namespace orv::audio {

struct EngineOptions {
  // How long a start waits for the engine thread to open and start the devices.
  std::chrono::milliseconds startReplyLimit{5000};
  StreamErrorLog streamErrorLog = log_to_stderr;
};

class AudioEngine {
 public:
  explicit AudioEngine(std::shared_ptr<DeviceLayer> layer, EngineOptions options = {});
  // Stops a running engine as stop() does.
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // Stops a running engine, applies the configuration's flags (they stay even if the start fails),
  // then runs the engine thread and waits for its reply.
  Result<void> start(const EngineConfig& config, SharedCaptureSink onCapture, SharedRenderSink onRendered);
  // Tears the run down and reports its queued chunks as dropped. Never fails.
  void stop();
  // Drops every queued chunk (reported as dropped); answers how many. 0 when stopped.
  std::uint64_t flush_playback();
  // Queues one chunk of 24 kHz 16-bit little-endian samples given in base64; answers the sample count.
  Result<std::uint64_t> play_pcm16(std::string chunkId, std::string_view pcm16Base64);
  void set_muted(bool muted);
  void set_ptt_active(bool active);

  // The devices, with the stored selections shown where there are any.
  AudioDeviceList list_devices();
  // Replaces both stored selections; refused while running.
  Result<void> select_devices(std::optional<std::string> inputId, std::optional<std::string> outputId);

  bool running() const { return running_.has_value(); }
  const std::shared_ptr<ControlState>& control() const { return control_; }
  DeviceLayer& device_layer() const { return *layer_; }
  // Engine threads given up on by a start that timed out and not yet ended.
  std::size_t abandoned_threads();

 private:
  struct RunningEngine {
    std::shared_ptr<StopSignal> commands;
    std::thread thread;
    SharedPlayback playback;
    std::shared_ptr<PlaybackReports> reports;
  };
  struct AbandonedThread {
    std::thread thread;
    std::shared_ptr<StartReplySlot> reply;
  };

  void reap_abandoned();

  std::optional<RunningEngine> running_;
  std::optional<std::string> selectedInputId_;
  std::optional<std::string> selectedOutputId_;
  std::shared_ptr<ControlState> control_ = std::make_shared<ControlState>();
  std::shared_ptr<DeviceLayer> layer_;
  EngineOptions options_;
  std::vector<AbandonedThread> abandoned_;
};

}  // namespace orv::audio
