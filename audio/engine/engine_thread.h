#pragma once
// The engine thread of one run: finds the two devices, opens the output stream and then the
// input stream, starts both, replies once, then keeps the streams open until told to stop. While
// they run it collects the chunks the output callback played through, reports them to the render
// sink and frees them (the callback itself never does either).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/device/device_layer.h"
#include "audio/engine/control_state.h"
#include "audio/engine/engine_channels.h"
#include "audio/engine/sinks.h"

namespace orv::audio {

// Receives the one-line reports of running streams: "input: {text}" or "output: {text}".
using StreamErrorLog = std::function<void(std::string_view line)>;

// Writes the line and a line end to standard error.
void log_to_stderr(std::string_view line);

// The render sink of one run, fed from the engine thread (chunks played through) and from the
// commands (chunks dropped by a flush or the stop). One report at a time, so that what was played
// before a flush is reported before what the flush dropped.
class PlaybackReports {
 public:
  explicit PlaybackReports(SharedRenderSink sink) : sink_(std::move(sink)) {}

  // The chunks played through since the last report, collected from the playback state and freed.
  void report_played(PlaybackState& playback);
  // Reports what was played through, then flushes and reports the dropped chunks in queue order;
  // answers how many were dropped.
  std::uint64_t flush(PlaybackState& playback);

 private:
  void deliver_locked();

  std::mutex mutex_;
  SharedRenderSink sink_;
  std::vector<AudioRenderedEvent> records_;
};

// Everything the engine thread is started with; it shares ownership of all of it, so the thread
// stays safe even if the engine stops waiting for it.
struct EngineThreadContext {
  std::shared_ptr<DeviceLayer> layer;
  SharedCaptureSink onCapture;
  std::shared_ptr<StartReplySlot> reply;
  std::shared_ptr<StopSignal> stop;
  std::optional<std::string> inputId;
  std::optional<std::string> outputId;
  std::shared_ptr<PlaybackReports> reports;
  std::shared_ptr<ControlState> control;
  std::uint32_t referenceDelayMs = 0;
  StreamErrorLog errorLog;
};

void engine_thread_main(EngineThreadContext context);

}  // namespace orv::audio
