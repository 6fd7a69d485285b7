/*
 * Runs the engine on a fake device layer and checks what a failed start leaves behind: the error
 * text, the stopped state, the number of open streams and the layer's ordered event log. A test
 * sets up its devices, calls start() and compares. Where an engine from an earlier layout exists,
 * it is dropped with engine_.reset() so that the next start builds one on the new layer. The later
 * tests hold the opening of devices until the start times out, and unplug a device during a run.
 */
#include <gtest/gtest.h>

#include "../support/engine_fixture.h"

namespace orv::audio::testing {
namespace {

using Events = std::vector<std::string>;

class EngineStartFailures : public EngineFixture {
 protected:
  // A second machine layout: the microphone and speaker given, the defaults set.
  void use_devices(FakeDeviceSpec micSpec, FakeDeviceSpec speakerSpec) {
    layer = std::make_shared<FakeDeviceLayer>();
    // The order of the two add_device calls shows in the event texts: the microphone comes first
    // and is logged as 0, the speaker as 1. Swapping them would break every expected log that says
    // "open output 1" or "open input 0".
    mic = layer->add_device(std::move(micSpec));
    speakers = layer->add_device(std::move(speakerSpec));
    layer->set_default(Direction::input, mic);
    layer->set_default(Direction::output, speakers);
  }

  void expect_stopped_with_nothing_open() {
    EXPECT_FALSE(engine().running());
    EXPECT_EQ(layer->open_stream_count(), 0u);
  }
};

TEST_F(EngineStartFailures, MissingDefaultsAndVanishedSelections) {
  layer->set_default(Direction::input, std::nullopt);
  EXPECT_EQ(start().error(), "input device unavailable");
  // Each default is taken away alone and put back before the next step, so each error text belongs
  // to one direction only.
  layer->set_default(Direction::input, mic);
  layer->set_default(Direction::output, std::nullopt);
  EXPECT_EQ(start().error(), "output device unavailable");
  layer->set_default(Direction::output, speakers);

  // A stored selection never falls back to the default, and a failed start keeps it.
  ASSERT_TRUE(engine().select_devices(std::string("in:Headset:0"), std::nullopt));
  // Both defaults are present again here, so the error can only come from the stored id, which
  // matches no device on this layer.
  EXPECT_EQ(start({AudioMode::push_to_talk, true, 0}).error(), "input device unavailable");
  expect_stopped_with_nothing_open();
  EXPECT_EQ(engine().list_devices().selectedInputId, "in:Headset:0");
  // The new flags stay although the start failed.
  const auto flags = engine().control()->read();
  EXPECT_TRUE(flags.ptt_mode);
  EXPECT_TRUE(flags.muted);
  // All three starts failed while the devices were looked up, before anything was opened, so the
  // log is still empty.
  EXPECT_TRUE(layer->events().empty());
}

TEST_F(EngineStartFailures, SelectedDuplicateDeviceIsOpened) {
  auto second = mic_spec({2, 48000, DeviceSampleFormat::f32});
  // The fixture's microphone is "in:Mic:0" and this one becomes "in:Mic:1". Since another device
  // of the same name follows, code that took the first or the last match by name would open the
  // wrong one.
  const auto secondMic = layer->add_device(second);
  layer->add_device(second);
  ASSERT_TRUE(engine().select_devices(std::string("in:Mic:1"), std::nullopt));
  ASSERT_TRUE(start());
  EXPECT_EQ(layer->open_config(secondMic, Direction::input), second.input);
  EXPECT_FALSE(layer->open_config(mic, Direction::input).has_value());
  // A change during a run is refused as a whole: the stored choice stays as it was, which the next
  // line checks.
  EXPECT_EQ(engine().select_devices(std::nullopt, std::nullopt).error(), "stop before changing devices");
  EXPECT_EQ(engine().list_devices().selectedInputId, "in:Mic:1");
  engine().stop();
  // Once stopped, the same call succeeds and nullopt clears the stored choice. The listing then
  // shows the default device as selected, here the first "Mic".
  ASSERT_TRUE(engine().select_devices(std::nullopt, std::nullopt));
  EXPECT_EQ(engine().list_devices().selectedInputId, "in:Mic:0");
}

// The output is opened before the input format is refused, so the failing start has to close a
// stream it already holds. The log has no "open input 0", because the format is rejected before
// the input stream is opened.
TEST_F(EngineStartFailures, UnsupportedInputFormatClosesTheOpenedOutput) {
  use_devices(mic_spec({1, 16000, DeviceSampleFormat::u8}), speaker_spec());
  EXPECT_EQ(start().error(), "unsupported PCM format u8");
  expect_stopped_with_nothing_open();
  EXPECT_EQ(layer->events(), (Events{"open output 1", "close output 1"}));
}

TEST_F(EngineStartFailures, UnsupportedOutputFormatOpensNothing) {
  for (auto format :
       {DeviceSampleFormat::i8, DeviceSampleFormat::i64, DeviceSampleFormat::u32, DeviceSampleFormat::u64}) {
    use_devices(mic_spec(), speaker_spec({2, 48000, format}));
    // Each pass has a layer of its own; without this reset, start() would still use the engine of
    // the pass before.
    engine_.reset();
    EXPECT_EQ(start().error(), "unsupported PCM format " + std::string(device_format_name(format)));
    // Here the format is refused before the first open, so there is nothing to close either.
    EXPECT_TRUE(layer->events().empty());
  }
}

TEST_F(EngineStartFailures, EverySupportedFormatRuns) {
  for (auto format : {DeviceSampleFormat::f64, DeviceSampleFormat::f32, DeviceSampleFormat::i32,
                      DeviceSampleFormat::i16, DeviceSampleFormat::u16}) {
    use_devices(mic_spec({2, 48000, format}), speaker_spec({2, 44100, format}));
    engine_.reset();
    ASSERT_TRUE(start()) << device_format_name(format);
    ASSERT_TRUE(engine().play_pcm16("c", pcm16_base64(48)));
    // 48 samples at the 24 kHz queue rate last 2 ms, about 88 frames at 44100 Hz. 200 stereo
    // frames therefore play the chunk to its end, and exactly one report must follow.
    auto out = layer->pump_output(speakers, 2 * 200);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), 2 * 200 * device_format_bytes(format));
    EXPECT_TRUE(eventually([&] { return rendered->events().size() == 1u; }));
    // The next pass needs an empty sink, or its wait for exactly one event would start from the
    // events of this pass.
    rendered = std::make_shared<CollectingRenderSink>();
    // 1000 frames at 48 kHz are about 20.8 ms, enough for one 320-sample frame at 16 kHz (20 ms)
    // but not for two. Zero bytes are the lowest level in u16, not silence, which doesn't matter
    // because only the count is checked.
    std::vector<std::uint8_t> silence(2 * 1000 * device_format_bytes(format), 0);
    const auto before = capture->count();
    ASSERT_TRUE(layer->pump_input(mic, silence.data(), 2 * 1000));
    EXPECT_EQ(capture->count(), before + 1) << device_format_name(format);
  }
}

TEST_F(EngineStartFailures, DeviceLayerTextsOfOpeningAndStarting) {
  struct Case {
    bool onInput;
    bool atPlay;
    std::string text;
    Events events;
  };
  // The logs show the order of a start: open output, open input, play output, play input. A call
  // that fails is not logged itself, so a failing output open leaves an empty log. Whatever was
  // opened is closed again, the output first.
  const std::vector<Case> cases = {
      {false, false, std::string(device_text::config_unsupported), {}},
      {true, false, std::string(device_text::device_gone), {"open output 1", "close output 1"}},
      {false,
       true,
       std::string(device_text::stream_device_gone),
       {"open output 1", "open input 0", "close output 1", "close input 0"}},
      {true,
       true,
       device_text::backend_specific("busy"),
       {"open output 1", "open input 0", "play output 1", "close output 1", "close input 0"}},
  };
  for (const auto& c : cases) {
    auto failing = c.onInput ? mic_spec() : speaker_spec();
    (c.atPlay ? failing.playError : failing.openError) = c.text;
    if (c.onInput) {
      use_devices(failing, speaker_spec());
    } else {
      use_devices(mic_spec(), failing);
    }
    engine_.reset();
    EXPECT_EQ(start().error(), c.text);
    expect_stopped_with_nothing_open();
    EXPECT_EQ(layer->events(), c.events) << c.text;
  }
}

TEST_F(EngineStartFailures, ConfigurationTextsAndAZeroRate) {
  auto broken = speaker_spec();
  broken.outputConfigError = device_text::backend_specific("no config");
  use_devices(mic_spec(), broken);
  EXPECT_EQ(start().error(), "A backend-specific error has occurred: no config");

  // A zero rate has no message of its own: in either direction the start reports that the audio
  // thread stopped, and no stream may stay open.
  use_devices(mic_spec(), speaker_spec({2, 0, DeviceSampleFormat::f32}));
  engine_.reset();
  EXPECT_EQ(start().error(), "audio thread stopped");
  expect_stopped_with_nothing_open();

  use_devices(mic_spec({1, 0, DeviceSampleFormat::f32}), speaker_spec());
  engine_.reset();
  EXPECT_EQ(start().error(), "audio thread stopped");
  expect_stopped_with_nothing_open();
}

TEST_F(EngineStartFailures, AStartThatHangsTimesOutAndLeavesNothingRunning) {
  startLimit = std::chrono::milliseconds(100);
  layer->hold_opens();
  EXPECT_EQ(start().error(), "audio devices did not open within 100 ms");
  EXPECT_FALSE(engine().running());
  // The start gives up on the stuck thread instead of joining it, and counts it until it ends by
  // itself.
  EXPECT_EQ(engine().abandoned_threads(), 1u);
  // Other commands go on while the thread hangs.
  EXPECT_EQ(engine().play_pcm16("c", pcm16_base64(2)).error(), "engine stopped");
  EXPECT_EQ(engine().flush_playback(), 0u);

  layer->release_opens();
  // The thread ends in its own time after the release, so the count is polled. Only when it is
  // back at zero are the open streams and the log final.
  ASSERT_TRUE(eventually([&] { return engine().abandoned_threads() == 0; }));
  EXPECT_EQ(layer->open_stream_count(), 0u);
  // With a start position of 0, rfind can match only at the beginning of the text, so this is a
  // prefix test: a start that was given up must not play a stream later.
  for (const auto& e : layer->events()) EXPECT_EQ(e.rfind("play", 0), std::string::npos) << e;

  // The engine starts normally afterwards.
  ASSERT_TRUE(start());
  EXPECT_TRUE(engine().running());
}

TEST_F(EngineStartFailures, AHangingThreadIsLeftBehindSafelyWhenTheEngineGoes) {
  startLimit = std::chrono::milliseconds(50);
  layer->hold_opens();
  EXPECT_FALSE(start());
  engine_.reset();  // must not wait for the stuck thread
  layer->release_opens();
  // It opens both streams, sees nobody waits, and closes them again without starting them.
  EXPECT_TRUE(eventually([&] { return layer->events().size() == 4; }));
  EXPECT_EQ(layer->events(), (Events{"open output 1", "open input 0", "close output 1", "close input 0"}));
}

TEST_F(EngineStartFailures, DeviceLossWhileRunningIsReportedAndTheEngineKeepsRunning) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(engine().play_pcm16("lost", pcm16_base64(480)));
  // The error is checked right after this call without waiting, so the report must have arrived by
  // the time unplug returns.
  layer->unplug(speakers);
  EXPECT_EQ(errors.snapshot(),
            (std::vector<std::string>{
                "output: The requested device is no longer available. For example, it has been unplugged."}));
  EXPECT_TRUE(engine().running());
  // The result counts the samples of this call only: with the 480 of "lost" still queued, a total
  // would be 960.
  EXPECT_EQ(engine().play_pcm16("after", pcm16_base64(480)).value(), 480u);
  layer->inject_stream_error(mic, Direction::input, device_text::backend_specific("overrun"));
  EXPECT_EQ(errors.snapshot().back(), "input: A backend-specific error has occurred: overrun");
  engine().stop();
  const auto events = rendered->events();
  ASSERT_EQ(events.size(), 2u);
  // No output was pumped in this test, so both chunks were still waiting when the engine stopped,
  // and both are reported as flushed.
  EXPECT_TRUE(events[0].flushed && events[1].flushed);
  // The next start finds no output any more.
  EXPECT_EQ(start().error(), "output device unavailable");
}

}  // namespace
}  // namespace orv::audio::testing
