/*
 * Drives a whole engine over a fake device layer: tests feed microphone audio with speak(), pull
 * speaker audio with pump_output(), and look at what arrived in the capture and render sinks.
 * Control flags decide whether captured frames are sent, and queued playback chunks are reported
 * to the render sink as either played or flushed. Sinks are handed over at start(), so a test that
 * wants new ones replaces the fixture's members before starting again. Played chunks are reported
 * from the engine thread and have to be waited for; flushed ones are there when flush_playback()
 * returns.
 */
#include "audio/engine/audio_engine.h"

#include <gtest/gtest.h>

#include "../support/engine_fixture.h"

namespace orv::audio::testing {
namespace {

using Events = std::vector<std::string>;

class AudioEngineTest : public EngineFixture {};

TEST_F(AudioEngineTest, StartOpensOutputThenInputAndStopClosesOutputThenInput) {
  ASSERT_TRUE(start());
  EXPECT_TRUE(engine().running());
  EXPECT_EQ(layer->events(), (Events{"open output 1", "open input 0", "play output 1", "play input 0"}));
  EXPECT_EQ(layer->open_config(mic, Direction::input), (DeviceStreamConfig{1, 16000, DeviceSampleFormat::i16}));
  engine().stop();
  EXPECT_FALSE(engine().running());
  EXPECT_EQ(layer->open_stream_count(), 0u);
  const auto events = layer->events();
  EXPECT_EQ(Events(events.end() - 2, events.end()), (Events{"close output 1", "close input 0"}));
  engine().stop();  // stopping a stopped engine does nothing
  EXPECT_EQ(layer->events().size(), events.size());
}

TEST_F(AudioEngineTest, RestartReportsTheOldQueueThroughTheOldSinkAndRestartsSeq) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(engine().play_pcm16("a", pcm16_base64(480)));
  ASSERT_TRUE(engine().play_pcm16("b", pcm16_base64(480)));
  ASSERT_TRUE(speak(1600));
  const auto firstRun = capture->frames();
  ASSERT_GE(firstRun.size(), 3u);
  EXPECT_EQ(firstRun[0].seq, 0u);
  EXPECT_EQ(firstRun[2].seq, 2u);

  // The first run's sinks are kept because start() on a running engine ends the old run, and its
  // queued chunks must reach the sink that run was started with.
  auto oldRendered = rendered;
  auto oldCapture = capture;
  rendered = std::make_shared<CollectingRenderSink>();
  capture = std::make_shared<CollectingCaptureSink>();
  ASSERT_TRUE(start());
  const auto dropped = oldRendered->events();
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_EQ(dropped[0].chunkId, "a");
  EXPECT_EQ(dropped[1].chunkId, "b");
  EXPECT_TRUE(dropped[0].flushed && dropped[1].flushed);
  EXPECT_EQ(dropped[0].queuedMs + dropped[1].queuedMs, 0u);
  EXPECT_TRUE(rendered->events().empty());

  ASSERT_TRUE(speak(640));
  ASSERT_GE(capture->count(), 1u);
  EXPECT_EQ(capture->frames()[0].seq, 0u);
  EXPECT_EQ(oldCapture->count(), firstRun.size());
}

TEST_F(AudioEngineTest, PlayedChunksAreReportedOnceWithTheAudioQueuedBehindThem) {
  ASSERT_TRUE(start());
  for (const char* id : {"x", "y", "z"}) ASSERT_EQ(engine().play_pcm16(id, pcm16_base64(480)).value(), 480u);
  ASSERT_TRUE(engine().play_pcm16("", pcm16_base64(1)));  // an empty id is queued like any other
  const auto out = layer->pump_output(speakers, 2000);
  ASSERT_TRUE(out);
  // The engine thread collects what the output callback played through and reports it.
  ASSERT_TRUE(eventually([&] { return rendered->events().size() == 4u; }));
  const auto events = rendered->events();
  // 480 samples last 20 ms at 24 kHz. Behind x wait 480 + 480 + 1 samples, 40 ms rounded down;
  // behind y 481, 20 ms; behind z a single sample, 0 ms.
  EXPECT_EQ(events[0].chunkId, "x");
  EXPECT_EQ(events[0].queuedMs, 40u);
  EXPECT_EQ(events[1].queuedMs, 20u);
  EXPECT_EQ(events[2].queuedMs, 0u);
  EXPECT_EQ(events[3].chunkId, "");
  for (const auto& e : events) EXPECT_FALSE(e.flushed);
  float first = 0;
  std::memcpy(&first, out->data(), sizeof first);
  // The first queued PCM16 value, 1000, reaches the device as a float scaled by 1 / 32768, about
  // 0.0305.
  EXPECT_FLOAT_EQ(first, 1000.0f / 32768.0f);
  engine().stop();
  EXPECT_EQ(rendered->events().size(), 4u);  // nothing left to report as dropped
}

TEST_F(AudioEngineTest, FlushReportsEveryQueuedChunkInOrder) {
  // A stopped engine and a running one with nothing queued both answer 0, and neither call reports
  // an event.
  EXPECT_EQ(engine().flush_playback(), 0u);
  ASSERT_TRUE(start());
  EXPECT_EQ(engine().flush_playback(), 0u);
  for (const char* id : {"1", "2", "3"}) ASSERT_TRUE(engine().play_pcm16(id, pcm16_base64(480)));
  EXPECT_EQ(engine().flush_playback(), 3u);
  const auto events = rendered->events();
  ASSERT_EQ(events.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].chunkId, std::to_string(i + 1));
    EXPECT_TRUE(events[i].flushed);
    EXPECT_EQ(events[i].queuedMs, 0u);
  }
  layer->pump_output(speakers, 2000);
  EXPECT_EQ(rendered->events().size(), 3u);  // flushed chunks are never played
}

TEST_F(AudioEngineTest, PlayPcmAnswersAndRefusals) {
  // The text is invalid base64 as well, so this shows that the running check comes before
  // decoding.
  EXPECT_EQ(engine().play_pcm16("c", "not base64!").error(), "engine stopped");
  ASSERT_TRUE(start());
  struct Case {
    std::string text;
    std::string error;
    std::uint64_t samples;
  };
  // AA== decodes to one byte, half a sample, and is refused; AAA= decodes to two bytes, one
  // sample. In A!== the reported symbol 33 is the character code of the exclamation mark, at
  // offset 1.
  const std::vector<Case> cases = {
      {"", "expected nonempty PCM16LE", 0}, {"AA==", "expected nonempty PCM16LE", 0},    {"AAA=", "", 1},
      {"AAA", "Invalid padding", 0},        {"A!==", "Invalid symbol 33, offset 1.", 0}, {pcm16_base64(2400), "", 2400},
  };
  for (const auto& c : cases) {
    auto r = engine().play_pcm16("c", c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(r.value(), c.samples);
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), c.error);
    }
  }
  EXPECT_EQ(engine().flush_playback(), 2u);  // only the accepted ones were queued
}

TEST_F(AudioEngineTest, TransmitEpochAdvancesOnlyWhenTransmittingChanges) {
  auto epoch = [&] { return engine().control()->read().transmit_epoch; };
  ASSERT_TRUE(start());
  EXPECT_EQ(epoch(), 0u);  // fresh state already transmitting: no change
  engine().set_muted(true);
  engine().set_muted(true);
  EXPECT_EQ(epoch(), 1u);
  engine().set_muted(false);
  EXPECT_EQ(epoch(), 2u);
  engine().set_ptt_active(true);  // hands-free: push-to-talk changes nothing that is sent
  engine().set_ptt_active(false);
  EXPECT_EQ(epoch(), 2u);

  // The epoch runs on across a restart: the engine was transmitting in hands-free mode and now
  // starts muted, which is one more change, 2 to 3. Push-to-talk pressed while muted is
  // remembered, so unmuting alone starts transmission and gives 4.
  ASSERT_TRUE(start({AudioMode::push_to_talk, true, 0}));
  EXPECT_EQ(epoch(), 3u);         // transmitting -> muted
  engine().set_ptt_active(true);  // muted: flag changes, epoch does not
  EXPECT_TRUE(engine().control()->read().ptt_active);
  EXPECT_EQ(epoch(), 3u);
  engine().set_muted(false);
  EXPECT_EQ(epoch(), 4u);
}

// start() writes the flags from its config, so what was set on the stopped engine does not carry
// over into the run, and push-to-talk begins released.
TEST_F(AudioEngineTest, StartOverwritesFlagsSetBeforeIt) {
  engine().set_muted(true);
  engine().set_ptt_active(true);
  ASSERT_TRUE(start());
  const auto flags = engine().control()->read();
  EXPECT_FALSE(flags.muted);
  EXPECT_FALSE(flags.ptt_active);
  EXPECT_FALSE(flags.ptt_mode);
}

TEST_F(AudioEngineTest, PushToTalkSendsOnlyWhileHeldAndMuteStopsFrames) {
  ASSERT_TRUE(start({AudioMode::push_to_talk, false, 0}));
  ASSERT_TRUE(speak(1600));
  EXPECT_EQ(capture->count(), 0u);
  engine().set_ptt_active(true);
  ASSERT_TRUE(speak(1600));
  const auto held = capture->count();
  EXPECT_GE(held, 4u);
  engine().set_ptt_active(false);
  ASSERT_TRUE(speak(1600));
  EXPECT_EQ(capture->count(), held);

  // Push-to-talk stays held through the mute, so set_muted(false) alone brings the frames back.
  engine().set_ptt_active(true);
  engine().set_muted(true);
  ASSERT_TRUE(speak(1600));
  EXPECT_EQ(capture->count(), held);
  engine().set_muted(false);
  ASSERT_TRUE(speak(640));
  const auto frames = capture->frames();
  ASSERT_GT(frames.size(), held);
  EXPECT_EQ(frames[held].seq, frames[held - 1].seq + 1);  // seq continues across transmissions
}

TEST_F(AudioEngineTest, ReferenceDelayComesFromTheConfig) {
  // Not observable through the streams directly; a start with any delay must work, 2000 included.
  ASSERT_TRUE(start({AudioMode::hands_free, false, 2000}));
  // Capture cuts the delay to 500 ms, so 2000 runs like 500.
  ASSERT_TRUE(speak(640));
  EXPECT_GE(capture->count(), 1u);
}

}  // namespace
}  // namespace orv::audio::testing
