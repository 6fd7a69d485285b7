#pragma once
// A fake machine with one microphone and one speaker as defaults, and an emitter that records.
#include <gtest/gtest.h>

#include <memory>

#include "../audio/support/engine_fixture.h"
#include "recording_emitter.h"

namespace orv::testing {

class BridgeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    mic = layer->add_device(audio::testing::mic_spec());
    speakers = layer->add_device(audio::testing::speaker_spec());
    layer->set_default(audio::Direction::input, mic);
    layer->set_default(audio::Direction::output, speakers);
  }

  std::shared_ptr<audio::FakeDeviceLayer> layer = std::make_shared<audio::FakeDeviceLayer>();
  audio::FakeDeviceLayer::DeviceId mic = 0;
  audio::FakeDeviceLayer::DeviceId speakers = 0;
  std::shared_ptr<RecordingEmitter> emitter = std::make_shared<RecordingEmitter>();
};

}  // namespace orv::testing
