/*
 * Gives names and byte sizes to directions and sample formats, and puts shared checks in front of
 * the virtual hooks that each sound system implements. A call enters through the public method, is
 * refused there if it cannot succeed, and only then reaches the matching hook.
 */
#include "audio/device/device_layer.h"

namespace orv::audio {

std::string_view direction_name(Direction direction) { return direction == Direction::input ? "input" : "output"; }

std::string_view device_format_name(DeviceSampleFormat format) {
  switch (format) {
    case DeviceSampleFormat::i8: return "i8";
    case DeviceSampleFormat::i16: return "i16";
    case DeviceSampleFormat::i32: return "i32";
    case DeviceSampleFormat::i64: return "i64";
    case DeviceSampleFormat::u8: return "u8";
    case DeviceSampleFormat::u16: return "u16";
    case DeviceSampleFormat::u32: return "u32";
    case DeviceSampleFormat::u64: return "u64";
    case DeviceSampleFormat::f32: return "f32";
    case DeviceSampleFormat::f64: return "f64";
  }
  return "unknown";
}

std::size_t device_format_bytes(DeviceSampleFormat format) {
  switch (format) {
    case DeviceSampleFormat::i8:
    case DeviceSampleFormat::u8: return 1;
    case DeviceSampleFormat::i16:
    case DeviceSampleFormat::u16: return 2;
    case DeviceSampleFormat::i32:
    case DeviceSampleFormat::u32:
    case DeviceSampleFormat::f32: return 4;
    case DeviceSampleFormat::i64:
    case DeviceSampleFormat::u64:
    case DeviceSampleFormat::f64: return 8;
  }
  // Reached only by a value outside the enum; a size of 1 keeps a division by the result defined.
  return 1;
}

std::string device_text::backend_specific(std::string_view description) {
  return "A backend-specific error has occurred: " + std::string(description);
}

Result<DeviceStreamConfig> AudioDevice::default_config(Direction direction) const {
  // Asking supports() first means the hook runs only for a direction the device has reported as
  // usable.
  if (!supports(direction)) return fail(std::string(device_text::stream_type_unsupported));
  return default_config_impl(direction);
}

Result<std::unique_ptr<AudioStream>> DeviceLayer::open_stream(const AudioDevice& device, StreamRequest request) {
  // Only the callback of the requested direction counts; an input request may leave onOutput
  // empty, and the reverse.
  const bool callbackMissing = request.direction == Direction::input ? !request.onInput : !request.onOutput;
  if (request.config.channels == 0 || request.config.sampleRateHz == 0 || callbackMissing || !request.onError) {
    return fail(std::string(device_text::invalid_argument));
  }
  return open_stream_impl(device, std::move(request));
}

}  // namespace orv::audio
