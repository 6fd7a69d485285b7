/*
 * Builds the setup for engine tests: a FakeDeviceLayer with two default devices, an AudioEngine
 * created on first use, and sinks and a line log that keep what it reports. A test calls start,
 * moves audio with speak or the layer's pump methods, then reads the sinks, using eventually for
 * results that arrive from another thread.
 */
#pragma once
// A fake machine with one microphone and one speaker, an engine over it and collecting sinks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/audio_engine.h"
#include "audio/support/fake_device_layer.h"
#include "collecting_sinks.h"
#include "common/base64.h"

namespace orv::audio::testing {

inline FakeDeviceSpec mic_spec(DeviceStreamConfig config = {1, 16000, DeviceSampleFormat::i16}) {
  FakeDeviceSpec spec;
  spec.name = "Mic";
  spec.input = config;
  return spec;
}

inline FakeDeviceSpec speaker_spec(DeviceStreamConfig config = {1, 24000, DeviceSampleFormat::f32}) {
  FakeDeviceSpec spec;
  spec.name = "Speakers";
  spec.output = config;
  return spec;
}

// Base64 of count samples of value v, 16-bit little-endian.
inline std::string pcm16_base64(std::size_t count, std::int16_t v = 1000) {
  std::vector<std::uint8_t> bytes(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    // Low byte first: the default 1000 is 0x03E8 and becomes E8 03. The masks keep negative values
    // to one byte each, so -1 becomes FF FF.
    bytes[2 * i] = static_cast<std::uint8_t>(v & 0xff);
    bytes[2 * i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xff);
  }
  return encode_base64(bytes);
}

// Remembers stream error lines.
struct LineLog {
  std::mutex mutex;
  std::vector<std::string> lines;
  StreamErrorLog sink() {
    // The returned function keeps a pointer to this log, so the log must outlive whoever holds the
    // function.
    return [this](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    };
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One last check after the deadline, so a condition that came true during the final sleep still
  // counts and a zero limit still tests once.
  return pred();
}

class EngineFixture : public ::testing::Test {
 protected:
  explicit EngineFixture(FakeLayerOptions options = {}) : layer(std::make_shared<FakeDeviceLayer>(options)) {}

  void SetUp() override {
    mic = layer->add_device(mic_spec());
    speakers = layer->add_device(speaker_spec());
    layer->set_default(Direction::input, mic);
    layer->set_default(Direction::output, speakers);
  }

  // The options are read on the first call only. A test that wants another startLimit must set it
  // before it calls engine or start.
  AudioEngine& engine() {
    if (!engine_) {
      EngineOptions options;
      options.streamErrorLog = errors.sink();
      options.startReplyLimit = startLimit;
      engine_ = std::make_unique<AudioEngine>(layer, options);
    }
    return *engine_;
  }

  Result<void> start(EngineConfig config = {}) { return engine().start(config, capture, rendered); }

  // One buffer of 16-bit samples through the microphone (manual clock).
  bool speak(std::size_t samples, std::int16_t value = 8000) {
    std::vector<std::int16_t> buffer(samples, value);
    // False when the microphone has no open stream or the stream is not started or already lost.
    return layer->pump_input(mic, buffer.data(), buffer.size());
  }

  std::shared_ptr<FakeDeviceLayer> layer;
  FakeDeviceLayer::DeviceId mic = 0;
  FakeDeviceLayer::DeviceId speakers = 0;
  LineLog errors;
  std::chrono::milliseconds startLimit{5000};
  std::shared_ptr<CollectingCaptureSink> capture = std::make_shared<CollectingCaptureSink>();
  std::shared_ptr<CollectingRenderSink> rendered = std::make_shared<CollectingRenderSink>();
  // Declared last and so destroyed first, while the error log, the sinks and the fixture's hold on
  // the layer still exist.
  std::unique_ptr<AudioEngine> engine_;
};

}  // namespace orv::audio::testing
