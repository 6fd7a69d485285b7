// The audio commands as the page reaches them: through the dispatcher with JSON arguments, wired
// by the host's one binding table to a backend over the fake device layer.
#include <gtest/gtest.h>

#include "audio_bridge/audio_backend.h"
#include "bridge_fixture.h"
#include "lib/command_bindings.h"
#include "lib/dispatcher.h"

namespace orv {
namespace {

// Binds the command bodies to a new backend for each test and sends commands by name, as JSON
// text. The task runner given to the dispatcher runs each task on the spot, so the reply has
// arrived by the time dispatch_command returns and the helpers need not wait.
class AudioDispatch : public testing::BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    HostServices host;
    host.app = emitter;
    host.audio = std::make_shared<AudioBackend>(layer);
    dispatcher = std::make_unique<CommandDispatcher>(std::make_shared<const CommandBodies>(bind_command_bodies(host)),
                                                     [](std::function<void()> task) { task(); });
  }

  // Arguments that do not parse fail the test but do not end it, so an empty payload is sent on
  // instead of reading the value of a failed result.
  CommandReply call(std::string_view name, std::string_view args) {
    auto payload = parse_command_payload(args);
    EXPECT_TRUE(payload) << args;
    return call_with(name, payload.ok() ? payload.value() : CommandPayload{});
  }

  // Replies are collected in a list so that a missing reply and a second one are both noticed. The
  // placeholder rejection keeps the helper from indexing an empty list.
  CommandReply call_with(std::string_view name, CommandPayload payload) {
    std::vector<CommandReply> replies;
    EXPECT_TRUE(dispatcher->dispatch_command(name, std::move(payload), [&](CommandReply r) { replies.push_back(r); }));
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? CommandReply::reject("<no reply>") : replies[0];
  }

  // Compares the exact reply text: JSON for a success, with null for a command that returns
  // nothing, and the bare message for a rejection.
  void expect(std::string_view name, std::string_view args, bool ok, std::string_view text) {
    const CommandReply reply = call(name, args);
    EXPECT_EQ(reply.ok, ok) << name << " " << args << " -> " << reply.text;
    EXPECT_EQ(reply.text, text) << name << " " << args;
  }

  std::unique_ptr<CommandDispatcher> dispatcher;
};

TEST_F(AudioDispatch, ArgumentErrorsRejectBeforeTheBodyRuns) {
  const std::string pre = "invalid args ";
  expect("audio_set_muted", "{}", false,
         pre + "`muted` for command `audio_set_muted`: command audio_set_muted missing required key muted");
  expect("audio_set_ptt", R"({"active":"yes"})", false,
         pre + "`active` for command `audio_set_ptt`: invalid type: string \"yes\", expected a boolean");
  expect(
      "audio_play_pcm24k", R"({"chunkId":"a"})", false,
      pre +
          "`pcm16Base64` for command `audio_play_pcm24k`: command audio_play_pcm24k missing required key pcm16Base64");
  expect("audio_play_pcm24k", R"({"chunkId":7,"pcm16Base64":"AAA="})", false,
         pre + "`chunkId` for command `audio_play_pcm24k`: invalid type: integer `7`, expected a string");
  expect("audio_select_devices", R"({"inputId":5})", false,
         pre + "`inputId` for command `audio_select_devices`: invalid type: integer `5`, expected a string");
  expect("audio_start", R"({"config":1})", false,
         pre + "`config` for command `audio_start`: invalid type: integer `1`, expected struct EngineConfig");
  expect(
      "audio_start", R"({"config":{"mode":"hands-Free"}})", false,
      pre +
          "`config` for command `audio_start`: unknown variant `hands-Free`, expected `hands-free` or `push-to-talk`");
  // In the array form the first element is the mode, so this null is refused as a mode, although a
  // null for the whole config is accepted.
  expect("audio_start", R"({"config":[null]})", false,
         pre + "`config` for command `audio_start`: invalid type: null, expected string or map");
  // Parsing the payload accepts the doubled key, as call() expects. A parsed JSON object holds a
  // key only once, so the duplicate has to be noticed apart from that object.
  expect("audio_start", R"({"config":{"muted":true,"muted":false}})", false,
         pre + "`config` for command `audio_start`: duplicate field `muted`");
  EXPECT_EQ(layer->open_stream_count(), 0u);
  // An empty event list says more than zero open streams: the device layer recorded no activity at
  // all.
  EXPECT_TRUE(layer->events().empty());
}

TEST_F(AudioDispatch, StateErrorsAndAnswersOfAWholeCall) {
  // The engine state is checked before the audio is decoded, so text that is not base64 still
  // gives the stopped error.
  expect("audio_play_pcm24k", R"({"chunkId":"a","pcm16Base64":"not base64"})", false, "engine stopped");
  // Flush, stop and mute succeed on a stopped engine; the flush reports that it dropped 0 chunks.
  expect("audio_flush_playback", "{}", true, "0");
  expect("audio_stop", "{}", true, "null");
  expect("audio_set_muted", R"({"muted":true})", true, "null");
  // The mode may also be written as an object with one key and a null value, and the unknown field
  // extra is skipped.
  expect("audio_start", R"({"config":{"mode":{"push-to-talk":null},"referenceDelayMs":40,"extra":[1]}})", true, "null");
  EXPECT_EQ(layer->open_stream_count(), 2u);

  // A refused config leaves the running engine alone.
  expect("audio_start", R"({"config":["hands-free",false,40,0]})", false,
         "invalid args `config` for command `audio_start`: invalid length 4, expected fewer elements in array");
  EXPECT_EQ(layer->open_stream_count(), 2u);

  expect("audio_set_ptt", R"({"active":true})", true, "null");
  // The engine runs now, so the payload itself is judged. An empty text gives no bytes and AA==
  // gives one, half a sample; AAA= gives two bytes, so one sample is accepted and the answer is 1.
  expect("audio_play_pcm24k", R"({"chunkId":"a","pcm16Base64":""})", false, "expected nonempty PCM16LE");
  expect("audio_play_pcm24k", R"({"chunkId":"a","pcm16Base64":"AA=="})", false, "expected nonempty PCM16LE");
  expect("audio_play_pcm24k", R"({"chunkId":"a","pcm16Base64":"AAA"})", false, "Invalid padding");
  expect("audio_play_pcm24k", R"({"chunkId":"a","pcm16Base64":"AAA="})", true, "1");
  // 2400 samples, or 100 ms at 24 kHz, and the answer is again the number of samples taken.
  expect("audio_play_pcm24k", R"({"chunkId":"b","pcm16Base64":")" + audio::testing::pcm16_base64(2400) + R"("})", true,
         "2400");
  expect("audio_select_devices", R"({"inputId":null})", false, "stop before changing devices");
  // Only the two accepted chunks were queued; the three refused ones left nothing behind.
  expect("audio_flush_playback", "{}", true, "2");
  expect("audio_stop", "{}", true, "null");
  EXPECT_EQ(layer->open_stream_count(), 0u);
  // Allowed again after the stop. The unknown id is stored without complaint and shows up as an
  // error only at the start.
  expect("audio_select_devices", R"({"inputId":"in:Other:0"})", true, "null");
  expect("audio_start", "{}", false, "input device unavailable");
  expect("audio_select_devices", "[]", true, "null");  // not an object: both ids absent
  expect("audio_list_devices", "{}", true,
         R"({"inputs":[{"id":"in:Mic:0","name":"Mic","isDefault":true,"sampleRate":16000,"channels":1}],)"
         R"("outputs":[{"id":"out:Speakers:0","name":"Speakers","isDefault":true,"sampleRate":24000,"channels":1}],)"
         R"("selectedInputId":"in:Mic:0","selectedOutputId":"out:Speakers:0"})");

  const auto rendered = emitter->named("orv://audio-rendered");
  // Read without polling, so the earlier stop must already have delivered both flush records.
  ASSERT_EQ(rendered.size(), 2u);
  EXPECT_EQ(rendered[0].payload, R"({"chunkId":"a","queuedMs":0,"flushed":true})");
}

TEST_F(AudioDispatch, AStartThatHangsAnswersWithinFiveSecondsAndLeavesNothingRunning) {
  // Tasks run on the calling thread, so the start below blocks this test until its time limit is
  // reached.
  layer->hold_opens();
  const auto began = std::chrono::steady_clock::now();
  expect("audio_start", "{}", false, "audio devices did not open within 5 s");
  const auto waited = std::chrono::steady_clock::now() - began;
  // The lower bound leaves 100 ms of slack under the 5 s limit; the upper one is wide so that a
  // loaded machine does not fail the test.
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  EXPECT_LT(waited, std::chrono::seconds(30));
  // The other commands answer at once; the engine is stopped.
  expect("audio_play_pcm24k", R"({"chunkId":"a","pcm16Base64":"AAA="})", false, "engine stopped");
  expect("audio_stop", "{}", true, "null");
  layer->release_opens();
  // The abandoned start goes on by itself once the opens are released. The test waits for the
  // layer's four recorded events before it checks that no stream stayed open, and then that a new
  // start works.
  ASSERT_TRUE(audio::testing::eventually([&] { return layer->events().size() == 4; }));
  EXPECT_EQ(layer->open_stream_count(), 0u);
  expect("audio_start", "{}", true, "null");
}

TEST_F(AudioDispatch, CommandsWithoutArgumentsTakeAnyPayload) {
  for (const char* name : {"audio_stop", "audio_flush_playback", "audio_list_devices", "audio_loopback_test"}) {
    // Neither a bytes payload nor a bare JSON string is an object with named arguments; commands
    // that read none must not reject them.
    EXPECT_TRUE(call_with(name, CommandPayload::from_bytes()).ok) << name;
    EXPECT_TRUE(call(name, R"("text")").ok) << name;
  }
  const auto loopback = call("audio_loopback_test", "{}");
  ASSERT_TRUE(loopback.ok);
  const auto result = nlohmann::json::parse(loopback.text);
  EXPECT_EQ(result["devicesFound"], 2);
  // rfind with position 0 can match only at the start, so this tests the prefix and thereby which
  // field comes first.
  EXPECT_EQ(loopback.text.rfind(R"({"aecAttenuationDb":)", 0), 0u) << loopback.text;
}

}  // namespace
}  // namespace orv
