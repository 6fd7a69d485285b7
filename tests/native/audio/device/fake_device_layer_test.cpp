#include "audio/support/fake_device_layer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/support/realtime_probe.h"

namespace orv::audio {
namespace {

// Input and output differ in channels and rate but share `format`, so a request matches only if it
// repeats its own side's numbers.
FakeDeviceSpec duplex(DeviceSampleFormat format) {
  FakeDeviceSpec spec;
  spec.name = "Duplex";
  spec.input = DeviceStreamConfig{1, 16000, format};
  spec.output = DeviceStreamConfig{2, 48000, format};
  return spec;
}

StreamRequest request_for(Direction direction, DeviceStreamConfig config, std::atomic<int>* calls,
                          std::vector<std::string>* errors) {
  StreamRequest r;
  r.direction = direction;
  r.config = config;
  r.onInput = [calls](const void*, std::size_t) { ++*calls; };
  r.onOutput = [calls](void* out, std::size_t n) {
    ++*calls;
    // `n` counts samples, not frames or bytes. The factor 4 is the size of an f32 sample, so this
    // callback suits f32 output only.
    std::memset(out, 0x11, n * 4);
  };
  r.onError = [errors](std::string_view text) { errors->emplace_back(text); };
  return r;
}

// Polls about once a millisecond for at least two seconds, with one last try after the final
// sleep.
template <class Pred>
bool eventually(Pred pred) {
  for (int i = 0; i < 2000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

TEST(FakeDeviceLayer, ManualClockDeliversOnlyWhilePlayingAndLogsOrder) {
  FakeDeviceLayer layer;
  const auto id = layer.add_device(duplex(DeviceSampleFormat::f32));
  auto device = layer.devices().value().at(0);
  std::atomic<int> calls{0};
  std::vector<std::string> errors;

  auto out =
      layer.open_stream(*device, request_for(Direction::output, {2, 48000, DeviceSampleFormat::f32}, &calls, &errors));
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(layer.pump_output(id, 8), std::nullopt);  // opened, not started
  ASSERT_TRUE(out.value()->play());
  auto buffer = layer.pump_output(id, 8);
  ASSERT_TRUE(buffer);
  // 8 samples of 4 bytes make 32 bytes, and index 31 below is the last one, so the callback's fill
  // reached the end.
  EXPECT_EQ(buffer->size(), 32u);
  EXPECT_EQ((*buffer)[31], 0x11);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(layer.open_config(id, Direction::output), (DeviceStreamConfig{2, 48000, DeviceSampleFormat::f32}));
  // Destroying the stream is what closes it, so this must precede the checks of the count and of
  // the "close" event.
  out.value().reset();
  EXPECT_EQ(layer.open_stream_count(), 0u);
  EXPECT_EQ(layer.events(), (std::vector<std::string>{"open output 0", "play output 0", "close output 0"}));
}

TEST(FakeDeviceLayer, ScriptedFailuresUseTheGivenTexts) {
  FakeDeviceLayer layer;
  auto spec = duplex(DeviceSampleFormat::i16);
  // Only play() is scripted to fail, so the matching open at the end still succeeds.
  spec.playError = device_text::backend_specific("no start");
  layer.add_device(spec);
  auto device = layer.devices().value().at(0);
  std::atomic<int> calls{0};
  std::vector<std::string> errors;

  // Only the device's own format is accepted.
  auto wrong =
      layer.open_stream(*device, request_for(Direction::input, {1, 16000, DeviceSampleFormat::f32}, &calls, &errors));
  EXPECT_EQ(wrong.error(), device_text::config_unsupported);
  // Rate and format match the device here, so the zero channel count alone decides the error.
  auto zero =
      layer.open_stream(*device, request_for(Direction::input, {0, 16000, DeviceSampleFormat::i16}, &calls, &errors));
  EXPECT_EQ(zero.error(), device_text::invalid_argument);
  auto in =
      layer.open_stream(*device, request_for(Direction::input, {1, 16000, DeviceSampleFormat::i16}, &calls, &errors));
  ASSERT_TRUE(in);
  EXPECT_EQ(in.value()->play().error(), "A backend-specific error has occurred: no start");
}

TEST(FakeDeviceLayer, UnplugReportsLossOnceAndStopsCallbacks) {
  FakeDeviceLayer layer({FakeClock::threaded, 64, std::chrono::microseconds(100)});
  const auto id = layer.add_device(duplex(DeviceSampleFormat::f32));
  layer.set_default(Direction::input, id);
  auto device = layer.default_device(Direction::input);
  std::atomic<int> calls{0};
  std::vector<std::string> errors;
  auto in =
      layer.open_stream(*device, request_for(Direction::input, {1, 16000, DeviceSampleFormat::f32}, &calls, &errors));
  ASSERT_TRUE(in);
  ASSERT_TRUE(in.value()->play());
  // Callbacks must be flowing before the unplug, or the unchanged count afterwards would prove
  // nothing.
  ASSERT_TRUE(eventually([&] { return calls.load() > 3; }));

  layer.unplug(id);
  // Taken as soon as unplug() returns: a callback still running or starting later would raise the
  // count during the sleep.
  const int after = calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(calls.load(), after);
  EXPECT_EQ(errors, (std::vector<std::string>{std::string(device_text::device_gone)}));
  EXPECT_EQ(layer.default_device(Direction::input), nullptr);
  EXPECT_TRUE(layer.devices().value().empty());
  // The handle obtained before the unplug stays usable and answers with the loss.
  EXPECT_EQ(device->default_config(Direction::input).error(), device_text::device_gone);
  in.value().reset();
  EXPECT_EQ(layer.open_stream_count(), 0u);
}

TEST(FakeDeviceLayer, HeldOpensWaitForRelease) {
  FakeDeviceLayer layer;
  layer.add_device(duplex(DeviceSampleFormat::f32));
  auto device = layer.devices().value().at(0);
  layer.hold_opens();
  std::atomic<bool> opened{false};
  std::atomic<int> calls{0};
  std::vector<std::string> errors;
  std::thread opener([&] {
    auto s =
        layer.open_stream(*device, request_for(Direction::input, {1, 16000, DeviceSampleFormat::f32}, &calls, &errors));
    opened = s.ok();
  });
  // Waits until the open is under way, so that the false flag below means held rather than not yet
  // begun.
  ASSERT_TRUE(eventually([&] { return layer.opens_started() == 1; }));
  EXPECT_FALSE(opened.load());
  layer.release_opens();
  opener.join();
  EXPECT_TRUE(opened.load());
}

TEST(RealtimeProbe, CountsAllocationsFreesAndLocksInsideDataCallbacksOnly) {
  if (!testing::realtime_counting()) GTEST_SKIP() << "not counted in a sanitised build";
  FakeDeviceLayer layer;
  const auto id = layer.add_device(duplex(DeviceSampleFormat::f32));
  auto device = layer.devices().value().at(0);
  std::mutex mutex;
  StreamRequest r;
  r.direction = Direction::output;
  r.config = {2, 48000, DeviceSampleFormat::f32};
  r.onOutput = [&mutex](void* out, std::size_t n) {
    std::lock_guard lock(mutex);
    std::vector<float> scratch(n, 0.25f);  // one allocation, one free
    std::memcpy(out, scratch.data(), n * sizeof(float));
  };
  r.onError = [](std::string_view) {};
  auto stream = layer.open_stream(*device, std::move(r));
  ASSERT_TRUE(stream && stream.value()->play());
  {
    // The braces release the mutex before the pump, whose callback locks the same one and would
    // otherwise block.
    std::lock_guard outside(mutex);  // outside a callback: not counted
    std::vector<int> kept(64, 1);
    ASSERT_EQ(kept.back(), 1);
  }
  // Comparing differences keeps the setup above out of the result. Work that pump_output() does
  // around the callback falls between the two snapshots, so counts of exactly one also show that
  // it is left out.
  const auto before = testing::realtime_counts();
  ASSERT_TRUE(layer.pump_output(id, 8));
  const auto after = testing::realtime_counts();
  EXPECT_EQ(after.callbacks - before.callbacks, 1u);
  EXPECT_EQ(after.allocations - before.allocations, 1u);
  EXPECT_EQ(after.frees - before.frees, 1u);
  EXPECT_EQ(after.locks - before.locks, 1u);
}

}  // namespace
}  // namespace orv::audio
