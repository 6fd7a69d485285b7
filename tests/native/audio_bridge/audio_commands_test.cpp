/*
 * Calls the audio command functions directly on an AudioBackend over the fake device layer, then
 * checks their results, their exact error texts and the events the emitter recorded. The tests
 * drive sound by hand, with pump_input and pump_output standing in for the device threads. Events
 * of a running engine arrive from a worker, so tests poll with eventually before reading them.
 */
#include "audio_bridge/audio_commands.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "audio_bridge/audio_event_sinks.h"
#include "bridge_fixture.h"

namespace orv {
namespace {

using audio::FakeDeviceLayer;
using nlohmann::json;

class AudioCommands : public testing::BridgeFixture {
 protected:
  // The base class members are built first, so emitter and layer exist when these initialisers
  // run. The devices are added later, in SetUp, to the same layer the backend holds.
  ApplicationHandle app = emitter;
  std::unique_ptr<AudioBackend> backend = std::make_unique<AudioBackend>(layer);
};

TEST_F(AudioCommands, EventsGoToTheMainWindowAsJson) {
  ASSERT_TRUE(audio_start(*backend, app, std::nullopt));
  // 640 samples are 40 ms at the microphone's 16000 Hz, enough for at least one captured frame.
  std::vector<std::int16_t> speech(640, 9000);
  ASSERT_TRUE(layer->pump_input(mic, speech.data(), speech.size()));
  // Device threads hand their records to the run's relay; its worker emits them.
  ASSERT_TRUE(audio::testing::eventually([&] { return !emitter->named("orv://audio-capture").empty(); }));
  const auto frames = emitter->named("orv://audio-capture");
  EXPECT_EQ(frames[0].window, "main");
  const auto frame = json::parse(frames[0].payload);
  // 856 characters are 214 groups of four, which is what 640 bytes take with padding: 320 samples,
  // or 20 ms at 16000 Hz.
  EXPECT_EQ(frame["pcm16Base64"].get<std::string>().size(), 856u);
  EXPECT_EQ(frame["seq"], 0);
  EXPECT_EQ(frame["sampleRate"], 16000);

  // 24 samples are 1 ms at 24 kHz. Pumping 24 out plays exactly chunk a and leaves b, so the flush
  // drops one chunk; a reports the 1 ms still queued behind it, and b reports 0 with flushed set.
  ASSERT_EQ(audio_play_pcm24k(*backend, "a", audio::testing::pcm16_base64(24)).value(), 24u);
  ASSERT_EQ(audio_play_pcm24k(*backend, "b", audio::testing::pcm16_base64(24)).value(), 24u);
  ASSERT_TRUE(layer->pump_output(speakers, 24));
  EXPECT_EQ(audio_flush_playback(*backend).value(), 1u);
  ASSERT_TRUE(audio::testing::eventually([&] { return emitter->named("orv://audio-rendered").size() == 2; }));
  const auto rendered = emitter->named("orv://audio-rendered");
  EXPECT_EQ(rendered[0].window, "main");
  EXPECT_EQ(rendered[0].payload, R"({"chunkId":"a","queuedMs":1,"flushed":false})");
  EXPECT_EQ(rendered[1].payload, R"({"chunkId":"b","queuedMs":0,"flushed":true})");
}

TEST_F(AudioCommands, RefusedDeliveriesAreIgnored) {
  // Set before the start, so that no event of this run is delivered; the commands must succeed all
  // the same.
  emitter->refuse(true);
  ASSERT_TRUE(audio_start(*backend, app, std::nullopt));
  ASSERT_TRUE(audio_play_pcm24k(*backend, "a", audio::testing::pcm16_base64(24)));
  EXPECT_EQ(audio_flush_playback(*backend).value(), 1u);
  ASSERT_TRUE(audio_stop(*backend));
}

TEST_F(AudioCommands, BadConfigLeavesARunningEngineRunning) {
  ASSERT_TRUE(audio_start(*backend, app, std::nullopt));
  // Variant names are matched with their case, so the upper-case spelling is refused while reading
  // the config, before the engine is touched.
  auto refused = audio_start(*backend, app, json::parse(R"({"mode":"PUSH-TO-TALK"})"));
  EXPECT_EQ(refused.error(),
            "invalid args `config` for command `audio_start`: unknown variant `PUSH-TO-TALK`, expected "
            "`hands-free` or `push-to-talk`");
  // One microphone stream and one speaker stream are still open. The refusal to change devices
  // below shows the same from the command side.
  EXPECT_EQ(layer->open_stream_count(), 2u);
  EXPECT_EQ(audio_select_devices(*backend, std::nullopt, std::nullopt).error(), "stop before changing devices");
}

TEST_F(AudioCommands, DeviceListKeepsItsFieldOrderAndShowsStoredIds) {
  auto broken = audio::testing::mic_spec();
  broken.name = "Broken";
  // A device whose input config cannot be read stays in the list, with null for its rate and
  // channels.
  broken.inputConfigError = audio::device_text::backend_specific("x");
  layer->add_device(broken);
  // Selecting stores the id without looking for the device. The list then shows the stored id as
  // it is, and only the start fails. Comparing the whole dump also pins the order of the fields.
  ASSERT_TRUE(audio_select_devices(*backend, std::string("in:Gone:0"), std::nullopt));
  EXPECT_EQ(audio_list_devices(*backend).value().dump(),
            R"({"inputs":[{"id":"in:Mic:0","name":"Mic","isDefault":true,"sampleRate":16000,"channels":1},)"
            R"({"id":"in:Broken:0","name":"Broken","isDefault":false,"sampleRate":null,"channels":null}],)"
            R"("outputs":[{"id":"out:Speakers:0","name":"Speakers","isDefault":true,"sampleRate":24000,"channels":1}],)"
            R"("selectedInputId":"in:Gone:0","selectedOutputId":"out:Speakers:0"})");
  EXPECT_EQ(audio_start(*backend, app, std::nullopt).error(), "input device unavailable");
  // Passing neither id drops the stored choice, so the list names the default microphone again.
  ASSERT_TRUE(audio_select_devices(*backend, std::nullopt, std::nullopt));
  EXPECT_EQ(audio_list_devices(*backend).value()["selectedInputId"], "in:Mic:0");
}

TEST_F(AudioCommands, LoopbackCheckCountsDevicesAndNeedsNoLock) {
  const auto withDevices = audio_loopback_test(*layer).value();
  EXPECT_EQ(withDevices["devicesFound"], 2);
  EXPECT_EQ(withDevices["ok"], true);
  EXPECT_EQ(withDevices["synthetic"], true);
  EXPECT_EQ(withDevices.begin().key(), "aecAttenuationDb");

  // With no devices the check reports ok as false but still returns a full answer, not an error.
  FakeDeviceLayer empty;
  const auto none = audio_loopback_test(empty).value();
  EXPECT_EQ(none["devicesFound"], 0);
  EXPECT_EQ(none["ok"], false);
  EXPECT_EQ(none["inputRms"], withDevices["inputRms"]);  // the synthetic figures are computed anyway
  EXPECT_GT(none["aecAttenuationDb"].get<double>(), 30.0);

  // While another command holds the backend (a start waiting on a device), the check still answers.
  layer->hold_opens();
  // The start runs on its own thread and stays in the held open. Waiting for opens_started() to
  // reach 1 makes sure it has got that far before the check is called, and the opens are released
  // before the join so the thread can finish.
  std::thread starting([&] { (void)audio_start(*backend, app, std::nullopt); });
  ASSERT_TRUE(audio::testing::eventually([&] { return layer->opens_started() == 1; }));
  EXPECT_EQ(audio_loopback_test(backend->device_layer()).value()["devicesFound"], 2);
  layer->release_opens();
  starting.join();
}

TEST_F(AudioCommands, AFaultUnderTheLockPoisonsItForGood) {
  // The exception passes through with_engine to the caller and leaves the lock marked as poisoned.
  // From then on the commands that need the engine return the same text instead of running.
  EXPECT_THROW((void)backend->with_engine([](audio::AudioEngine&) -> Result<void> { throw std::runtime_error("bug"); }),
               std::runtime_error);
  const std::string poisoned = "poisoned lock: another task failed inside";
  EXPECT_EQ(audio_start(*backend, app, std::nullopt).error(), poisoned);
  EXPECT_EQ(audio_stop(*backend).error(), poisoned);
  EXPECT_EQ(audio_set_muted(*backend, true).error(), poisoned);
  EXPECT_EQ(audio_set_ptt(*backend, true).error(), poisoned);
  // The payload is valid base64 for one sample, so the error can only come from the lock.
  EXPECT_EQ(audio_play_pcm24k(*backend, "a", "AAA=").error(), poisoned);
  EXPECT_EQ(audio_flush_playback(*backend).error(), poisoned);
  EXPECT_EQ(audio_list_devices(*backend).error(), poisoned);
  EXPECT_EQ(audio_select_devices(*backend, std::nullopt, std::nullopt).error(), poisoned);
  // The loopback check takes the device layer, not the engine, so the poisoned lock does not reach
  // it.
  EXPECT_TRUE(audio_loopback_test(backend->device_layer()));
  EXPECT_EQ(layer->open_stream_count(), 0u);
}

TEST_F(AudioCommands, DroppingTheBackendStopsTheEngineAndReportsItsQueue) {
  ASSERT_TRUE(audio_start(*backend, app, std::nullopt));
  ASSERT_TRUE(audio_play_pcm24k(*backend, "left", audio::testing::pcm16_base64(24)));
  // The events are read straight after this without polling, so the destructor has to stop the
  // engine and deliver the last records before it returns. The speakers were never pumped, hence
  // the chunk is reported as flushed.
  backend.reset();
  EXPECT_EQ(layer->open_stream_count(), 0u);
  const auto rendered = emitter->named("orv://audio-rendered");
  ASSERT_EQ(rendered.size(), 1u);
  EXPECT_EQ(rendered[0].payload, R"({"chunkId":"left","queuedMs":0,"flushed":true})");
}

}  // namespace
}  // namespace orv
