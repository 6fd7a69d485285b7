// Many start / play / flush / mute / push-to-talk / stop rounds against devices that run on
// threads of their own, commands from two threads through the backend lock and device listings
// without it, the events passing through a relay as in the program. Meant to run under
// ThreadSanitizer as well (scripts/test.sh tsan): no race, no deadlock, every queued chunk reported
// exactly once and capture sequence numbers without gaps; and, counted by the realtime probe, not
// one allocation, free or lock acquisition inside a device callback.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "../support/engine_fixture.h"
#include "audio/engine/device_catalog.h"
#include "audio/engine/event_relay.h"
#include "audio/support/realtime_probe.h"
#include "audio_bridge/audio_backend.h"

namespace orv::audio::testing {
namespace {

// Remembers, per run, every chunk report and every frame's seq.
class RunLedger {
 public:
  struct Run {
    std::shared_ptr<CollectingCaptureSink> capture = std::make_shared<CollectingCaptureSink>();
    std::shared_ptr<CollectingRenderSink> rendered = std::make_shared<CollectingRenderSink>();
    std::shared_ptr<EventRelay> relay = std::make_shared<EventRelay>(capture, rendered);
  };
  Run& next() {
    std::lock_guard lock(mutex_);
    runs_.emplace_back();
    return runs_.back();
  }
  std::vector<Run> runs() {
    std::lock_guard lock(mutex_);
    return {runs_.begin(), runs_.end()};
  }

 private:
  std::mutex mutex_;
  std::deque<Run> runs_;
};

TEST(EngineStress, ThreadedRoundsReportEveryChunkOnceAndNeverDeadlock) {
  FakeLayerOptions options{FakeClock::threaded, 240, std::chrono::microseconds(300)};
  auto layer = std::make_shared<FakeDeviceLayer>(options);
  const auto mic = layer->add_device(mic_spec({2, 48000, DeviceSampleFormat::f32}));
  const auto speakers = layer->add_device(speaker_spec({2, 44100, DeviceSampleFormat::i16}));
  layer->add_device(mic_spec({1, 16000, DeviceSampleFormat::i16}));  // a second "Mic"
  layer->set_default(Direction::input, mic);
  layer->set_default(Direction::output, speakers);
  layer->set_input_signal([](std::uint64_t frame, std::uint16_t) { return 0.3 * std::sin(0.05 * frame); });

  EngineOptions engineOptions;
  engineOptions.streamErrorLog = [](std::string_view) {};
  AudioBackend backend(layer, engineOptions);
  RunLedger ledger;
  std::mutex acceptedMutex;
  std::multiset<std::string> accepted;

  constexpr int kRounds = 60;
  std::atomic<bool> done{false};

  // A second command thread: mute and push-to-talk toggles, flushes and selections.
  std::thread toggler([&] {
    std::mt19937 rng(7);
    while (!done.load()) {
      switch (rng() % 5) {
        case 0:
          (void)backend.with_engine([&](AudioEngine& e) -> Result<void> {
            e.set_muted(rng() % 2);
            return {};
          });
          break;
        case 1:
          (void)backend.with_engine([&](AudioEngine& e) -> Result<void> {
            e.set_ptt_active(rng() % 2);
            return {};
          });
          break;
        case 2:
          (void)backend.with_engine([](AudioEngine& e) -> Result<std::uint64_t> { return e.flush_playback(); });
          break;
        case 3:
          (void)backend.with_engine([](AudioEngine& e) { return e.select_devices(std::nullopt, std::nullopt); });
          break;
        default:
          (void)backend.with_engine(
              [](AudioEngine& e) -> Result<std::size_t> { return e.list_devices().inputs.size(); });
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  // The loopback check lists devices without the lock while everything else runs.
  std::thread lister([&] {
    while (!done.load()) {
      EXPECT_EQ(list_audio_devices(backend.device_layer()).inputs.size(), 2u);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  std::mt19937 rng(11);
  for (int round = 0; round < kRounds; ++round) {
    auto& run = ledger.next();
    const EngineConfig config{round % 3 == 1 ? AudioMode::push_to_talk : AudioMode::hands_free, round % 4 == 3, 40};
    auto started = backend.with_engine(
        [&](AudioEngine& e) { return e.start(config, run.relay->capture_sink(), run.relay->render_sink()); });
    ASSERT_TRUE(started) << started.error();
    for (int c = 0; c < 12; ++c) {
      const std::string id = "r" + std::to_string(round) + "c" + std::to_string(c);
      const std::size_t samples = 48 + rng() % 480;
      auto queued = backend.with_engine([&](AudioEngine& e) { return e.play_pcm16(id, pcm16_base64(samples)); });
      ASSERT_TRUE(queued) << queued.error();
      {
        std::lock_guard lock(acceptedMutex);
        accepted.insert(id);
      }
      if (rng() % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 8));
    if (round % 2 == 0) {
      (void)backend.with_engine([](AudioEngine& e) -> Result<void> {
        e.stop();
        return {};
      });
    }
    // Odd rounds end by the next start (or the backend's end), which stops the old run first.
  }
  done = true;
  toggler.join();
  lister.join();
  (void)backend.with_engine([](AudioEngine& e) -> Result<void> {
    e.stop();
    return {};
  });
  EXPECT_EQ(layer->open_stream_count(), 0u);
  const RealtimeCounts counts = realtime_counts();
  EXPECT_GT(counts.callbacks, 1000u);
  EXPECT_EQ(counts.allocations, 0u) << "allocations in device callbacks";
  EXPECT_EQ(counts.frees, 0u) << "frees in device callbacks";
  EXPECT_EQ(counts.locks, 0u) << "lock acquisitions in device callbacks";
  if (!realtime_counting()) GTEST_LOG_(INFO) << "sanitised build: allocations and locks are not counted";

  std::multiset<std::string> reported;
  std::size_t frames = 0;
  for (auto& run : ledger.runs()) {
    run.relay->drain();
    EXPECT_EQ(run.relay->dropped_frames(), 0u);
    for (const auto& e : run.rendered->events()) reported.insert(e.chunkId);
    const auto captured = run.capture->frames();
    for (std::size_t i = 0; i < captured.size(); ++i) ASSERT_EQ(captured[i].seq, i);
    frames += captured.size();
  }
  EXPECT_EQ(reported, accepted);
  EXPECT_GT(frames, 0u);
}

}  // namespace
}  // namespace orv::audio::testing
