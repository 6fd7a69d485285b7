/*
 * Connects the engine's two callbacks to device streams. Both builders map the device format
 * first, then build the callback state, wrap it in a lambda and hand the request to the device
 * layer, whose result they return unchanged. The playback state given to the output builder is the
 * queue to play from; the input builder takes one as well, for the capture side's reference
 * signal.
 */
#include "audio/engine/stream_builders.h"

#include "audio/engine/capture.h"
#include "audio/engine/render.h"

namespace orv::audio {

namespace {

Failure unsupported(DeviceSampleFormat format) {
  return fail("unsupported PCM format " + std::string(device_format_name(format)));
}

}  // namespace

// An empty result covers device formats without a matching callback variant; the builders turn it
// into a failure.
std::optional<SampleFormat> engine_format(DeviceSampleFormat format) {
  switch (format) {
    case DeviceSampleFormat::f64: return SampleFormat::F64;
    case DeviceSampleFormat::f32: return SampleFormat::F32;
    case DeviceSampleFormat::i32: return SampleFormat::I32;
    case DeviceSampleFormat::i16: return SampleFormat::I16;
    case DeviceSampleFormat::u16: return SampleFormat::U16;
    default: return std::nullopt;
  }
}

Result<std::unique_ptr<AudioStream>> build_playback_stream(DeviceLayer& layer, const AudioDevice& device,
                                                           const DeviceStreamConfig& config, SharedPlayback playback,
                                                           StreamErrorCallback onError) {
  const auto format = engine_format(config.format);
  // Refused before any state is made, and the dereference of format below relies on this check.
  if (!format) return unsupported(config.format);
  auto state = std::make_shared<RenderState>(std::move(playback), config.channels);
  StreamRequest request;
  request.direction = Direction::output;
  request.config = config;
  // The callback shares ownership of the render state, which therefore outlives this function. The
  // format is captured by value because the device hands over only an untyped pointer and a count.
  request.onOutput = [state, f = *format](void* samples, std::size_t count) { state->on_buffer(f, samples, count); };
  request.onError = std::move(onError);
  return layer.open_stream(device, std::move(request));
}

Result<std::unique_ptr<AudioStream>> build_capture_stream(DeviceLayer& layer, const AudioDevice& device,
                                                          const DeviceStreamConfig& config, SharedPlayback playback,
                                                          std::shared_ptr<ControlState> control,
                                                          std::uint32_t referenceDelayMs, SharedCaptureSink onCapture,
                                                          StreamErrorCallback onError) {
  const auto format = engine_format(config.format);
  if (!format) return unsupported(config.format);
  // Rate and channel count come from the same config the stream is opened with, so the capture
  // state interprets the buffers as they were requested.
  const CaptureConfig captureConfig{config.sampleRateHz, config.channels, referenceDelayMs};
  auto state =
      std::make_shared<CaptureState>(captureConfig, std::move(control), std::move(playback), std::move(onCapture));
  StreamRequest request;
  request.direction = Direction::input;
  request.config = config;
  request.onInput = [state, f = *format](const void* samples, std::size_t count) {
    state->on_buffer(f, samples, count);
  };
  request.onError = std::move(onError);
  return layer.open_stream(device, std::move(request));
}

}  // namespace orv::audio
