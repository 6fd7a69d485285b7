#pragma once
// Opening the two streams of a run, one variant per sample format: the output stream with the
// render callback over the run's playback queue, the input stream with the capture callback.
// Formats the engine does not run are refused with "unsupported PCM format {name}".
#include <cstdint>
#include <memory>
#include <optional>

#include "audio/device/device_layer.h"
#include "audio/engine/control_state.h"
#include "audio/engine/sample_format.h"
#include "audio/engine/sinks.h"
#include "audio/playback/playback_state.h"
#include "common/result.h"

namespace orv::audio {

// The engine's format for a device format, if it runs it.
std::optional<SampleFormat> engine_format(DeviceSampleFormat format);

Result<std::unique_ptr<AudioStream>> build_playback_stream(DeviceLayer& layer, const AudioDevice& device,
                                                           const DeviceStreamConfig& config, SharedPlayback playback,
                                                           StreamErrorCallback onError);

Result<std::unique_ptr<AudioStream>> build_capture_stream(DeviceLayer& layer, const AudioDevice& device,
                                                          const DeviceStreamConfig& config, SharedPlayback playback,
                                                          std::shared_ptr<ControlState> control,
                                                          std::uint32_t referenceDelayMs, SharedCaptureSink onCapture,
                                                          StreamErrorCallback onError);

}  // namespace orv::audio
