/*
 * Builds small sets of fake devices and checks how they are listed and found again by id. An id is
 * made of the direction, the device name and a count among devices of that name, such as
 * in:Headset:1, and find_device later looks for that same id. The default is matched by name,
 * which decides both isDefault and the selected ids. Lookup fails with a text per direction, while
 * listing leaves out or blanks what cannot be read.
 */
#include "audio/engine/device_catalog.h"

#include <gtest/gtest.h>

#include "audio/support/fake_device_layer.h"

namespace orv::audio {
namespace {

const DeviceStreamConfig kMono16k{1, 16000, DeviceSampleFormat::i16};
const DeviceStreamConfig kStereo48k{2, 48000, DeviceSampleFormat::f32};

// Sets the input side only; a test adds an output to the returned spec to get a duplex device.
FakeDeviceSpec input_device(std::string name, DeviceStreamConfig config = kStereo48k) {
  FakeDeviceSpec spec;
  spec.name = std::move(name);
  spec.input = config;
  return spec;
}

FakeDeviceSpec output_device(std::string name, DeviceStreamConfig config = kStereo48k) {
  FakeDeviceSpec spec;
  spec.name = std::move(name);
  spec.output = config;
  return spec;
}

std::vector<std::string> ids(const std::vector<AudioDeviceInfo>& devices) {
  std::vector<std::string> out;
  for (const auto& d : devices) out.push_back(d.id);
  return out;
}

TEST(DeviceCatalog, DuplicateNamesGetCountedSuffixesAndTheDefaultIsRecognisedByName) {
  FakeDeviceLayer layer;
  layer.add_device(input_device("Headset"));
  const auto second = layer.add_device(input_device("Headset", kMono16k));
  // The colon in this name is not escaped and simply stays in the id, so an id cannot be split at
  // its first two colons.
  layer.add_device(input_device("Mic:USB"));
  layer.set_default(Direction::input, second);

  const auto list = list_audio_devices(layer);
  EXPECT_EQ(ids(list.inputs), (std::vector<std::string>{"in:Headset:0", "in:Headset:1", "in:Mic:USB:0"}));
  EXPECT_TRUE(list.inputs[0].isDefault);  // the first of the default's name, not the default itself
  EXPECT_FALSE(list.inputs[1].isDefault);
  EXPECT_FALSE(list.inputs[2].isDefault);
  EXPECT_EQ(list.inputs[1].sampleRate, 16000u);
  EXPECT_EQ(list.inputs[1].channels, 1u);
  EXPECT_EQ(list.selectedInputId, "in:Headset:0");
  EXPECT_TRUE(list.outputs.empty());
  EXPECT_EQ(list.selectedOutputId, std::nullopt);
}

TEST(DeviceCatalog, UnreadableNamesAreLeftOutWithoutShiftingSuffixes) {
  FakeDeviceLayer layer;
  layer.add_device(output_device("Speakers"));
  // Without a name it neither appears nor uses up a number: the speakers after it still get suffix
  // 1.
  FakeDeviceSpec nameless;
  nameless.output = kStereo48k;
  layer.add_device(nameless);
  layer.add_device(output_device("Speakers"));

  const auto list = list_audio_devices(layer);
  EXPECT_EQ(ids(list.outputs), (std::vector<std::string>{"out:Speakers:0", "out:Speakers:1"}));
}

TEST(DeviceCatalog, UnreadableConfigurationsAreListedWithNulls) {
  FakeDeviceLayer layer;
  auto spec = input_device("Broken");
  // Only the configuration query fails here, so the device stays in the list and just loses its
  // rate and channel count.
  spec.inputConfigError = device_text::backend_specific("boom");
  layer.add_device(spec);

  const auto list = list_audio_devices(layer);
  ASSERT_EQ(list.inputs.size(), 1u);
  EXPECT_EQ(list.inputs[0].sampleRate, std::nullopt);
  EXPECT_EQ(list.inputs[0].channels, std::nullopt);
}

TEST(DeviceCatalog, ADuplexDeviceIsListedInBothDirections) {
  FakeDeviceLayer layer;
  auto spec = input_device("Duplex");
  spec.output = kMono16k;
  const auto id = layer.add_device(spec);
  layer.set_default(Direction::output, id);

  const auto list = list_audio_devices(layer);
  EXPECT_EQ(ids(list.inputs), (std::vector<std::string>{"in:Duplex:0"}));
  EXPECT_EQ(ids(list.outputs), (std::vector<std::string>{"out:Duplex:0"}));
  // An input exists, but no default input was set, and the first listed device is not taken in its
  // place.
  EXPECT_EQ(list.selectedInputId, std::nullopt);
  EXPECT_EQ(list.selectedOutputId, "out:Duplex:0");
}

TEST(DeviceCatalog, AFailedListingIsEmpty) {
  FakeDeviceLayer layer;
  // Even with a default set, no id is selected when the listing fails.
  layer.set_default(Direction::input, layer.add_device(input_device("Mic")));
  layer.set_listing_fails(true);
  const auto list = list_audio_devices(layer);
  EXPECT_TRUE(list.inputs.empty());
  EXPECT_EQ(list.selectedInputId, std::nullopt);
}

TEST(DeviceCatalog, FindDeviceByIdDefaultAndRefusals) {
  FakeDeviceLayer layer;
  layer.add_device(input_device("Headset"));
  const auto second = layer.add_device(input_device("Headset", kMono16k));
  const auto speakers = layer.add_device(output_device("Speakers"));
  layer.set_default(Direction::output, speakers);

  auto found = find_device(layer, Direction::input, std::string("in:Headset:1"));
  ASSERT_TRUE(found) << found.error();
  // The two headsets differ in configuration, so kMono16k proves that suffix 1 led to the second
  // one.
  EXPECT_EQ(default_stream_config(*found.value(), Direction::input).value(), kMono16k);

  auto byDefault = find_device(layer, Direction::output, std::nullopt);
  ASSERT_TRUE(byDefault);
  EXPECT_EQ(byDefault.value()->name().value(), "Speakers");

  // No default input, and an unknown id never falls back to the default.
  EXPECT_EQ(find_device(layer, Direction::input, std::nullopt).error(), "input device unavailable");
  EXPECT_EQ(find_device(layer, Direction::output, std::string("out:Nope:0")).error(), "output device unavailable");
  // A valid id of the other direction is refused too, as ids carry their direction.
  EXPECT_EQ(find_device(layer, Direction::output, std::string("in:Headset:0")).error(), "output device unavailable");

  layer.unplug(second);
  // With the second headset gone, suffix 1 no longer matches a listed device, and the remaining
  // headset is not offered instead.
  EXPECT_EQ(find_device(layer, Direction::input, std::string("in:Headset:1")).error(), "input device unavailable");
  // A handle kept across the unplug reports the vanished device.
  EXPECT_EQ(default_stream_config(*found.value(), Direction::input).error(), device_text::device_gone);
}

TEST(DeviceCatalog, DefaultConfigurationOfAMissingDirection) {
  FakeDeviceLayer layer;
  const auto mic = layer.add_device(input_device("Mic"));
  layer.set_default(Direction::input, mic);
  auto device = find_device(layer, Direction::input, std::nullopt).value();
  // The device is present and works as an input, so the error names the unsupported direction
  // rather than a vanished device.
  EXPECT_EQ(default_stream_config(*device, Direction::output).error(), device_text::stream_type_unsupported);
}

}  // namespace
}  // namespace orv::audio
