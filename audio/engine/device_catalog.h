#pragma once
// Naming, listing and finding audio devices. A device's id is "in" or "out", ":", its name, ":"
// and the number of earlier devices of that direction with the same name, so that devices with
// equal names stay apart. Nothing is cached: every call asks the device layer again.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/device/device_layer.h"
#include "common/result.h"

namespace orv::audio {

struct AudioDeviceInfo {
  std::string id;
  std::string name;
  bool isDefault = false;
  std::optional<std::uint32_t> sampleRate;  // absent when the default configuration is unreadable
  std::optional<std::uint16_t> channels;
  bool operator==(const AudioDeviceInfo&) const = default;
};

struct AudioDeviceList {
  std::vector<AudioDeviceInfo> inputs;
  std::vector<AudioDeviceInfo> outputs;
  std::optional<std::string> selectedInputId;
  std::optional<std::string> selectedOutputId;
};

struct DeviceEntry {
  AudioDeviceInfo info;
  DevicePtr device;
};

// Devices seen so far in one listing, by name.
using NameCounts = std::unordered_map<std::string, std::uint32_t>;

// The entry of one device, or nothing when its name cannot be read (it then does not count).
std::optional<DeviceEntry> make_device_entry(NameCounts& counts, Direction direction,
                                             const std::optional<std::string>& defaultName, DevicePtr device);

// The devices that support the direction, in the layer's order; empty when listing fails.
std::vector<DeviceEntry> enumerate_devices(DeviceLayer& layer, Direction direction);

// Both directions, each selection being the first device marked default (or none).
AudioDeviceList list_audio_devices(DeviceLayer& layer);

// The device with the id, or the system default when no id is given. Fails with
// "{direction} device unavailable"; an unknown id never falls back to the default.
Result<DevicePtr> find_device(DeviceLayer& layer, Direction direction, const std::optional<std::string>& id);

// The device's default configuration for the direction, or the device layer's text.
Result<DeviceStreamConfig> default_stream_config(const AudioDevice& device, Direction direction);

}  // namespace orv::audio
