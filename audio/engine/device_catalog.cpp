/*
 * Lists devices per direction and finds them again by id. Both paths go through enumerate_devices,
 * so an id is numbered the same way when it is listed and when it is looked up. Since the numbers
 * follow the layer's order, an id can point to another device of the same name once that order
 * changes.
 */
#include "audio/engine/device_catalog.h"

namespace orv::audio {

namespace {

std::string_view id_prefix(Direction direction) { return direction == Direction::input ? "in" : "out"; }

std::optional<std::string> selection_of(const std::vector<AudioDeviceInfo>& devices) {
  for (const auto& d : devices) {
    if (d.isDefault) return d.id;
  }
  return std::nullopt;
}

std::vector<AudioDeviceInfo> infos_of(std::vector<DeviceEntry> entries) {
  std::vector<AudioDeviceInfo> out;
  out.reserve(entries.size());
  for (auto& e : entries) out.push_back(std::move(e.info));
  return out;
}

}  // namespace

// The second input named Mic gets the id in:Mic:1. One NameCounts must serve a whole listing of
// one direction, or ids would repeat.
std::optional<DeviceEntry> make_device_entry(NameCounts& counts, Direction direction,
                                             const std::optional<std::string>& defaultName, DevicePtr device) {
  auto name = device->name();
  if (!name) return std::nullopt;
  std::uint32_t& count = counts[name.value()];
  const std::uint32_t n = count;
  DeviceEntry entry;
  entry.info.id = std::string(id_prefix(direction)) + ":" + name.value() + ":" + std::to_string(n);
  // The default is known only by name, so just the first device of that name is marked.
  entry.info.isDefault = n == 0 && defaultName && *defaultName == name.value();
  ++count;
  // A device without a readable configuration is still listed, with rate and channels left absent.
  if (auto config = default_stream_config(*device, direction)) {
    entry.info.sampleRate = config.value().sampleRateHz;
    entry.info.channels = config.value().channels;
  }
  // Moved only now, because the id and the default check above still read the name.
  entry.info.name = std::move(name).value();
  entry.device = std::move(device);
  return entry;
}

std::vector<DeviceEntry> enumerate_devices(DeviceLayer& layer, Direction direction) {
  std::optional<std::string> defaultName;
  // Without a default device or its name the listing goes on, with no entry marked.
  if (DevicePtr def = layer.default_device(direction)) {
    if (auto name = def->name()) defaultName = std::move(name).value();
  }
  std::vector<DeviceEntry> entries;
  auto devices = layer.devices();
  if (!devices) return entries;
  NameCounts counts;
  for (auto& device : devices.value()) {
    // Skipped before counting, so an output never raises the number of an input with the same
    // name.
    if (!device->supports(direction)) continue;
    if (auto entry = make_device_entry(counts, direction, defaultName, std::move(device))) {
      entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

AudioDeviceList list_audio_devices(DeviceLayer& layer) {
  AudioDeviceList list;
  list.inputs = infos_of(enumerate_devices(layer, Direction::input));
  list.outputs = infos_of(enumerate_devices(layer, Direction::output));
  list.selectedInputId = selection_of(list.inputs);
  list.selectedOutputId = selection_of(list.outputs);
  return list;
}

Result<DevicePtr> find_device(DeviceLayer& layer, Direction direction, const std::optional<std::string>& id) {
  const auto unavailable = [&] { return fail(std::string(direction_name(direction)) + " device unavailable"); };
  if (!id) {
    if (DevicePtr def = layer.default_device(direction)) return def;
    return unavailable();
  }
  for (auto& entry : enumerate_devices(layer, direction)) {
    if (entry.info.id == *id) return std::move(entry.device);
  }
  return unavailable();
}

Result<DeviceStreamConfig> default_stream_config(const AudioDevice& device, Direction direction) {
  return device.default_config(direction);
}

}  // namespace orv::audio
