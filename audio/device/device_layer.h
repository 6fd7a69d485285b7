#pragma once
// The audio device layer: the few operations the engine needs from a sound system (list devices,
// read a device's name and default configuration, find the default device of a direction, open,
// start and close a stream). A non-virtual front does the shared checks; each sound system (and
// the test fake) implements the *_impl hooks.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace orv::audio {

enum class Direction { input, output };

// "input" or "output", as the device texts name a direction.
std::string_view direction_name(Direction direction);

// Every sample format a device may report. The engine runs only some of them; the others are named
// in its refusal.
enum class DeviceSampleFormat { i8, i16, i32, i64, u8, u16, u32, u64, f32, f64 };

// "i8", "i16", ... "f64".
std::string_view device_format_name(DeviceSampleFormat format);

// Bytes of one sample of the format.
std::size_t device_format_bytes(DeviceSampleFormat format);

struct DeviceStreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sampleRateHz = 0;
  DeviceSampleFormat format = DeviceSampleFormat::f32;
  bool operator==(const DeviceStreamConfig&) const = default;
};

// The texts of device layer failures, shared by every implementation.
namespace device_text {
inline constexpr std::string_view device_gone =
    "The requested device is no longer available. For example, it has been unplugged.";
inline constexpr std::string_view stream_type_unsupported = "The requested stream type is not supported by the device.";
inline constexpr std::string_view config_unsupported =
    "The requested stream configuration is not supported by the device.";
inline constexpr std::string_view invalid_argument =
    "The requested device does not support this capability (invalid argument)";
inline constexpr std::string_view stream_id_overflow = "Adding a new stream ID would cause an overflow";
inline constexpr std::string_view stream_device_gone = "the device associated with the stream is no longer available";
std::string backend_specific(std::string_view description);
}  // namespace device_text

// One device as the sound system reports it. Handles stay valid after the device disappears;
// their operations then fail with device_text::device_gone.
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;

  // Fails when the sound system cannot tell the name.
  Result<std::string> name() const { return name_impl(); }
  // The device can list its configurations for the direction and the list is not empty.
  bool supports(Direction direction) const { return supports_impl(direction); }
  // Fails with device_gone, stream_type_unsupported or a backend-specific text.
  Result<DeviceStreamConfig> default_config(Direction direction) const;

 private:
  virtual Result<std::string> name_impl() const = 0;
  virtual bool supports_impl(Direction direction) const = 0;
  virtual Result<DeviceStreamConfig> default_config_impl(Direction direction) const = 0;
};

using DevicePtr = std::shared_ptr<const AudioDevice>;

// Data callbacks run on the sound system's own thread, with interleaved samples in the stream's
// format; sampleCount counts samples, not frames. They must not block for long.
using InputDataCallback = std::function<void(const void* samples, std::size_t sampleCount)>;
using OutputDataCallback = std::function<void(void* samples, std::size_t sampleCount)>;
// Errors of a running stream: device_gone for a vanished device, else a backend-specific text.
using StreamErrorCallback = std::function<void(std::string_view text)>;

struct StreamRequest {
  Direction direction = Direction::input;
  DeviceStreamConfig config;
  InputDataCallback onInput;    // used for an input stream
  OutputDataCallback onOutput;  // used for an output stream
  StreamErrorCallback onError;
};

// An open stream. Destroying it closes it: once the destructor returns, no callback of it runs
// any more and none will.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  // Starts the stream. Fails with stream_device_gone or a backend-specific text.
  Result<void> play() { return play_impl(); }

 private:
  virtual Result<void> play_impl() = 0;
};

class DeviceLayer {
 public:
  virtual ~DeviceLayer() = default;

  // Every device of the sound system, in its order; fails when they cannot be listed.
  Result<std::vector<DevicePtr>> devices() { return devices_impl(); }
  // The system's default device of the direction, or null when there is none.
  DevicePtr default_device(Direction direction) { return default_device_impl(direction); }
  // Opens a stream with the sound system's default buffer size. Fails with one of device_text's
  // texts. The request is checked here: a channel count or rate of 0, or a missing callback,
  // is an invalid argument.
  Result<std::unique_ptr<AudioStream>> open_stream(const AudioDevice& device, StreamRequest request);

 private:
  virtual Result<std::vector<DevicePtr>> devices_impl() = 0;
  virtual DevicePtr default_device_impl(Direction direction) = 0;
  virtual Result<std::unique_ptr<AudioStream>> open_stream_impl(const AudioDevice& device, StreamRequest request) = 0;
};

}  // namespace orv::audio
