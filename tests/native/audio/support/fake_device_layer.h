#pragma once
// A scriptable device layer for tests: devices with any names (duplicates, unreadable ones), any
// default configuration or configuration failure, scripted open and start failures, opens that
// hang until released, device loss, and two clocks. With the manual clock nothing runs by itself:
// the test moves buffers through the running streams with pump_input and pump_output. With the
// threaded clock every started stream gets a thread of its own that calls its data callback
// buffer after buffer, as a real sound system would.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/device/device_layer.h"

namespace orv::audio {

struct FakeDeviceSpec {
  std::optional<std::string> name;              // absent: the name cannot be read
  std::optional<DeviceStreamConfig> input;      // absent: no input
  std::optional<DeviceStreamConfig> output;     // absent: no output
  std::optional<std::string> inputConfigError;  // default input configuration fails with this text
  std::optional<std::string> outputConfigError;
  std::optional<std::string> openError;  // every open on this device fails with this text
  std::optional<std::string> playError;  // every start on this device fails with this text
};

enum class FakeClock { manual, threaded };

struct FakeLayerOptions {
  FakeClock clock = FakeClock::manual;
  // Threaded clock: frames per buffer and the pause between two buffers (zero: only a yield).
  std::size_t framesPerBuffer = 480;
  std::chrono::microseconds bufferPause{1000};
};

// The value of an input sample: frame index since the stream started, channel.
using FakeInputSignal = std::function<double(std::uint64_t frame, std::uint16_t channel)>;

class FakeDeviceLayer final : public DeviceLayer {
 public:
  using DeviceId = std::size_t;

  explicit FakeDeviceLayer(FakeLayerOptions options = {});
  ~FakeDeviceLayer() override;

  // Script. A device id is its position among the devices added.
  DeviceId add_device(FakeDeviceSpec spec);
  void set_default(Direction direction, std::optional<DeviceId> device);
  void set_listing_fails(bool fails);
  // The signal that threaded input streams deliver (silence by default).
  void set_input_signal(FakeInputSignal signal);
  // While held, open_stream blocks until release_opens (or the layer's destruction).
  void hold_opens();
  void release_opens();
  // Unplugs a device: it leaves the listing, stops being the default, its running streams report
  // device_gone through their error callbacks and get no more data callbacks; later operations
  // on its handles fail as for a vanished device.
  void unplug(DeviceId device);
  // Reports text through the error callback of every running stream of the device and direction.
  void inject_stream_error(DeviceId device, Direction direction, const std::string& text);

  // Observation.
  std::size_t open_stream_count() const;
  std::size_t opens_started() const;  // open_stream calls that reached the fake so far
  // The log of stream events in order: "open output 0", "play input 1", "close output 0", ...
  std::vector<std::string> events() const;
  // The configuration of the open stream of the device and direction, if one is open.
  std::optional<DeviceStreamConfig> open_config(DeviceId device, Direction direction) const;

  // Manual clock: one buffer through the running (started, not lost) stream of the device and
  // direction. Answers false when there is no such stream. Samples are raw bytes in the stream's
  // format; pump_output answers the filled buffer of sampleCount samples.
  bool pump_input(DeviceId device, const void* samples, std::size_t sampleCount);
  std::optional<std::vector<std::uint8_t>> pump_output(DeviceId device, std::size_t sampleCount);

  struct Stream;
  struct Device;

 private:
  Result<std::vector<DevicePtr>> devices_impl() override;
  DevicePtr default_device_impl(Direction direction) override;
  Result<std::unique_ptr<AudioStream>> open_stream_impl(const AudioDevice& device, StreamRequest request) override;

  std::shared_ptr<Stream> find_running(DeviceId device, Direction direction) const;

  friend class FakeStreamHandle;
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace orv::audio
