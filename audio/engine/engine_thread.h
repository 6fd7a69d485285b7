#pragma once
// The engine thread of one run: finds the two devices, opens the output stream and then the
// input stream, starts both, replies once, then keeps the streams open until told to stop.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio/device/device_layer.h"
#include "audio/engine/control_state.h"
#include "audio/engine/engine_channels.h"
#include "audio/engine/sinks.h"

namespace orv::audio {

// Receives the one-line reports of running streams: "input: {text}" or "output: {text}".
using StreamErrorLog = std::function<void(std::string_view line)>;

// Writes the line and a line end to standard error.
void log_to_stderr(std::string_view line);

// Everything the engine thread is started with; it shares ownership of all of it, so the thread
// stays safe even if the engine stops waiting for it.
struct EngineThreadContext {
  std::shared_ptr<DeviceLayer> layer;
  SharedCaptureSink onCapture;
  std::shared_ptr<StartReplySlot> reply;
  std::shared_ptr<StopSignal> stop;
  std::optional<std::string> inputId;
  std::optional<std::string> outputId;
  SharedRenderSink onRendered;
  std::shared_ptr<ControlState> control;
  std::uint32_t referenceDelayMs = 0;
  StreamErrorLog errorLog;
};

void engine_thread_main(EngineThreadContext context);

}  // namespace orv::audio
