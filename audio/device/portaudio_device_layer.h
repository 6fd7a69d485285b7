#pragma once
// The device layer over PortAudio, limited to its default host API. PortAudio reads the machine's
// devices only when initialised, so the layer initialises it again for a listing (unless a stream
// is open, or the list is under half a second old): plugged and unplugged devices show up at the
// next listing. A device's default configuration is its default sample rate, at most two
// channels (the engine mixes input down to mono and writes the same sample to every output
// channel, so more would only cost) and 32-bit float samples, which PortAudio converts to
// whatever the hardware runs.
#include <memory>

#include "audio/device/device_layer.h"

namespace orv::audio {

class PortAudioDeviceLayer final : public DeviceLayer {
 public:
  PortAudioDeviceLayer();
  ~PortAudioDeviceLayer() override;
  PortAudioDeviceLayer(const PortAudioDeviceLayer&) = delete;
  PortAudioDeviceLayer& operator=(const PortAudioDeviceLayer&) = delete;

  struct Core;

 private:
  Result<std::vector<DevicePtr>> devices_impl() override;
  DevicePtr default_device_impl(Direction direction) override;
  Result<std::unique_ptr<AudioStream>> open_stream_impl(const AudioDevice& device, StreamRequest request) override;

  std::shared_ptr<Core> core_;
};

// The most channels a stream is opened with.
inline constexpr std::uint16_t kMaxStreamChannels = 2;

}  // namespace orv::audio
