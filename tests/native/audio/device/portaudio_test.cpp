// The PortAudio layer against what the machine offers: nothing at all (as on CI), and a private
// PulseAudio server with a null sink, whose monitor brings played audio back to the microphone side.
#include "audio/device/portaudio_device_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "../support/engine_fixture.h"
#include "../support/pulse_server.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/device_catalog.h"

namespace orv::audio::testing {
namespace {

TEST(PortAudioLayer, WithoutAnySoundSystemNothingIsListedAndAStartSaysSo) {
  // Keep ALSA's pulse plugin away from any server of the machine.
  setenv("PULSE_SERVER", "unix:/nonexistent/orv-no-pulse", 1);
  auto layer = std::make_shared<PortAudioDeviceLayer>();
  const auto list = list_audio_devices(*layer);
  if (!list.inputs.empty() || !list.outputs.empty()) {
    GTEST_SKIP() << "this machine has sound hardware of its own";
  }
  EXPECT_EQ(list.selectedInputId, std::nullopt);
  EXPECT_EQ(list.selectedOutputId, std::nullopt);
  EXPECT_EQ(find_device(*layer, Direction::output, std::nullopt).error(), "output device unavailable");

  AudioEngine engine(layer);
  auto capture = std::make_shared<CollectingCaptureSink>();
  auto rendered = std::make_shared<CollectingRenderSink>();
  EXPECT_EQ(engine.start({}, capture, rendered).error(), "input device unavailable");
  EXPECT_FALSE(engine.running());
  ASSERT_TRUE(engine.select_devices(std::string("in:default:0"), std::nullopt));
  EXPECT_EQ(engine.start({}, capture, rendered).error(), "input device unavailable");
}

// Pseudo-random noise, so that the echo canceller's 8 ms of taps cannot predict it across the
// server's latency the way it could a tone.
std::string noise_chunk(std::size_t samples, std::uint32_t& seed) {
  std::vector<std::uint8_t> bytes(samples * 2);
  for (std::size_t i = 0; i < samples; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const auto v = static_cast<std::int16_t>(static_cast<std::int32_t>(seed) >> 17);  // about +-0.5 full scale
    bytes[2 * i] = static_cast<std::uint8_t>(v & 0xff);
    bytes[2 * i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xff);
  }
  return encode_base64(bytes);
}

float loudest(const std::vector<CapturedFrame>& frames, std::size_t from) {
  float best = 0;
  for (std::size_t i = from; i < frames.size(); ++i) best = std::max(best, frames[i].rms);
  return best;
}

TEST(PortAudioLayer, PlayedAudioComesBackThroughAPulseAudioNullSink) {
  PulseServer server;
  if (!server.ok()) GTEST_SKIP() << server.why();
  auto layer = std::make_shared<PortAudioDeviceLayer>();
  const auto list = list_audio_devices(*layer);
  if (list.inputs.empty() || list.outputs.empty()) {
    GTEST_SKIP() << "PortAudio's ALSA host API does not reach PulseAudio here (is libasound2-plugins installed?)";
  }
  for (const auto& d : list.inputs) {
    ASSERT_TRUE(d.channels.has_value());
    EXPECT_LE(*d.channels, kMaxStreamChannels);
  }

  LineLog errors;
  EngineOptions options;
  options.streamErrorLog = errors.sink();
  AudioEngine engine(layer, options);
  auto capture = std::make_shared<CollectingCaptureSink>();
  auto rendered = std::make_shared<CollectingRenderSink>();
  auto started = engine.start({}, capture, rendered);
  ASSERT_TRUE(started) << started.error() << "\n" << server.read_log();

  // Half a second of silence first: what comes back must be the noise we play, not the sink's own.
  ASSERT_TRUE(eventually([&] { return capture->count() >= 25; }));
  const float quiet = loudest(capture->frames(), 0);
  const std::size_t playFrom = capture->count();

  std::uint32_t seed = 1;
  const int chunks = 20;  // 2 s of noise in 100 ms chunks
  for (int i = 0; i < chunks; ++i) {
    ASSERT_TRUE(engine.play_pcm16("noise-" + std::to_string(i), noise_chunk(2400, seed)));
  }
  ASSERT_TRUE(eventually([&] { return rendered->events().size() == chunks; }, std::chrono::seconds(20)));
  for (const auto& e : rendered->events()) EXPECT_FALSE(e.flushed);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const float heard = loudest(capture->frames(), playFrom);
  engine.stop();

  RecordProperty("quietRms", std::to_string(quiet));
  RecordProperty("heardRms", std::to_string(heard));
  EXPECT_LT(quiet, 0.001f);
  EXPECT_GT(heard, 0.01f) << "quiet " << quiet;
  EXPECT_TRUE(errors.snapshot().empty());
}

TEST(PortAudioLayer, LosingTheSoundServerIsReportedAndTheEngineStillStops) {
  PulseServer server;
  if (!server.ok()) GTEST_SKIP() << server.why();
  auto layer = std::make_shared<PortAudioDeviceLayer>();
  if (list_audio_devices(*layer).outputs.empty()) GTEST_SKIP() << "PortAudio does not reach PulseAudio here";
  LineLog errors;
  EngineOptions options;
  options.streamErrorLog = errors.sink();
  AudioEngine engine(layer, options);
  auto capture = std::make_shared<CollectingCaptureSink>();
  auto rendered = std::make_shared<CollectingRenderSink>();
  ASSERT_TRUE(engine.start({}, capture, rendered));
  ASSERT_TRUE(eventually([&] { return capture->count() >= 5; }));
  std::uint32_t seed = 3;
  ASSERT_TRUE(engine.play_pcm16("long", noise_chunk(24000 * 5, seed)));
  server.kill_now();
  EXPECT_TRUE(eventually([&] { return !errors.snapshot().empty(); }, std::chrono::seconds(5)));
  for (const auto& line : errors.snapshot()) RecordProperty("errorLine", line);
  EXPECT_TRUE(engine.running());
  engine.stop();
  ASSERT_EQ(rendered->events().size(), 1u);
  EXPECT_TRUE(rendered->events()[0].flushed);
}

}  // namespace
}  // namespace orv::audio::testing
