/*
 * Simulates sound devices in memory. Opening checks the script of the device, records a Stream in
 * the Shared state and hands out a FakeStreamHandle; playing the handle lets buffers through, and
 * destroying it ends the stream. Buffers come from pump_input and pump_output or, with the
 * threaded clock, from run_worker, and all of them pass through deliver_locked. Shared::mutex
 * guards the script, the stream list and the event log, while each stream's callbackMutex guards
 * its state and callbacks. The first is released before the second is taken, so callbacks run
 * without the layer's lock.
 */
#include "audio/support/fake_device_layer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "audio/support/realtime_probe.h"

namespace orv::audio {

namespace {

std::string event_text(std::string_view what, Direction direction, std::size_t device) {
  return std::string(what) + " " + std::string(direction_name(direction)) + " " + std::to_string(device);
}

// Scales, rounds, then clamps, because full scale can land one past the largest integer: for i16,
// 1.0 gives 32768 and is stored as 32767, while -1.0 gives exactly -32768. The copy by bytes means
// out needs no alignment.
template <class T>
void store_integer(double value, double scale, double offset, void* out) {
  const double lo = static_cast<double>(std::numeric_limits<T>::min());
  const double hi = static_cast<double>(std::numeric_limits<T>::max());
  const double v = std::clamp(std::round(value * scale + offset), lo, hi);
  const T sample = static_cast<T>(v);
  std::memcpy(out, &sample, sizeof sample);
}

// Writes one sample on the -1..1 scale in the given format.
void encode_sample(DeviceSampleFormat format, double value, void* out) {
  switch (format) {
    case DeviceSampleFormat::f32: {
      const float f = static_cast<float>(value);
      std::memcpy(out, &f, sizeof f);
      return;
    }
    case DeviceSampleFormat::f64: std::memcpy(out, &value, sizeof value); return;
    case DeviceSampleFormat::i8: store_integer<std::int8_t>(value, 128.0, 0.0, out); return;
    case DeviceSampleFormat::i16: store_integer<std::int16_t>(value, 32768.0, 0.0, out); return;
    case DeviceSampleFormat::i32: store_integer<std::int32_t>(value, 2147483648.0, 0.0, out); return;
    // 9.2e18 stays just under 2^63 (about 9.223e18). The largest int64 rounds up to 2^63 as a
    // double, so clamping alone would not keep full scale inside the type; value must stay within
    // -1..1 here.
    case DeviceSampleFormat::i64: store_integer<std::int64_t>(value, 9.2e18, 0.0, out); return;
    // Unsigned formats put silence at mid-scale: 0.0 becomes 128, -1.0 becomes 0, and 1.0 gives
    // 256, clamped to 255.
    case DeviceSampleFormat::u8: store_integer<std::uint8_t>(value, 128.0, 128.0, out); return;
    case DeviceSampleFormat::u16: store_integer<std::uint16_t>(value, 32768.0, 32768.0, out); return;
    case DeviceSampleFormat::u32: store_integer<std::uint32_t>(value, 2147483648.0, 2147483648.0, out); return;
    case DeviceSampleFormat::u64: store_integer<std::uint64_t>(value, 9.2e18, 9.2e18, out); return;
  }
}

}  // namespace

// Owned jointly by the layer and its stream handles, so a handle can still close its stream after
// the layer has gone.
struct FakeDeviceLayer::Shared {
  FakeLayerOptions options;
  mutable std::mutex mutex;
  std::condition_variable openGate;
  bool holdOpens = false;
  bool destroyed = false;
  bool listingFails = false;
  std::vector<std::shared_ptr<Device>> devices;
  // Parallel to devices, with the device id as index. Unplugging only sets a flag, so ids stay
  // valid and are not reused.
  std::vector<bool> gone;
  std::optional<DeviceId> defaults[2];
  FakeInputSignal signal;
  std::vector<std::shared_ptr<Stream>> streams;  // open ones
  std::vector<std::string> events;
  // Counted before the wait at openGate, so a test can tell that an open has arrived while it is
  // still held.
  std::size_t opensStarted = 0;

  bool is_gone(DeviceId id) const { return id >= gone.size() || gone[id]; }
};

struct FakeDeviceLayer::Device final : AudioDevice {
  Device(std::weak_ptr<Shared> owner, DeviceId deviceId, FakeDeviceSpec deviceSpec)
      : shared(std::move(owner)), id(deviceId), spec(std::move(deviceSpec)) {}

  // Weak because Shared owns the devices; a strong pointer back would form a cycle and neither
  // would be freed.
  std::weak_ptr<Shared> shared;
  const DeviceId id;
  // Const after construction, which is why it can be read without the mutex.
  const FakeDeviceSpec spec;

  bool gone() const {
    auto s = shared.lock();
    if (!s) return true;
    std::lock_guard lock(s->mutex);
    return s->is_gone(id);
  }

 private:
  Result<std::string> name_impl() const override {
    if (!spec.name) return fail(device_text::backend_specific("device name unavailable"));
    return *spec.name;
  }
  bool supports_impl(Direction direction) const override {
    return direction == Direction::input ? spec.input.has_value() : spec.output.has_value();
  }
  Result<DeviceStreamConfig> default_config_impl(Direction direction) const override {
    // Loss is checked first, so an unplugged device reports device_gone even when a configuration
    // error is scripted.
    if (gone()) return fail(std::string(device_text::device_gone));
    const auto& error = direction == Direction::input ? spec.inputConfigError : spec.outputConfigError;
    if (error) return fail(*error);
    return direction == Direction::input ? *spec.input : *spec.output;
  }
};

// Kept alive by the layer's list, the handle and the worker thread together. The flags playing,
// lost and closed decide whether a buffer may pass, and are read and changed under callbackMutex.
struct FakeDeviceLayer::Stream {
  DeviceId device = 0;
  Direction direction = Direction::input;
  StreamRequest request;
  std::mutex callbackMutex;  // held around every callback and by the close
  bool playing = false;
  bool lost = false;
  bool closed = false;
  std::uint64_t frame = 0;
  std::thread worker;
  std::atomic<bool> stopWorker{false};

  // One buffer through the data callback. Caller holds callbackMutex.
  bool deliver_locked(void* buffer, std::size_t sampleCount) {
    if (!playing || lost || closed) return false;
    {
      const testing::CallbackScope scope;  // what a data callback must not do is counted
      if (direction == Direction::input) {
        request.onInput(buffer, sampleCount);
      } else {
        request.onOutput(buffer, sampleCount);
      }
    }
    // The count is in frames, not samples: 960 samples on 2 channels advance it by 480. The max
    // avoids a division by zero channels.
    frame += sampleCount / std::max<std::size_t>(1, request.config.channels);
    return true;
  }
};

namespace {

// Thread body of a started stream under the threaded clock. It works on copies of the options and
// signal taken at play, so later changes to the layer's signal do not reach it. After a loss it
// keeps looping, but deliver_locked refuses each buffer until the handle sets stopWorker.
void run_worker(std::shared_ptr<FakeDeviceLayer::Stream> stream, FakeLayerOptions options, FakeInputSignal signal) {
  const DeviceStreamConfig config = stream->request.config;
  const std::size_t sampleBytes = device_format_bytes(config.format);
  const std::size_t samples = options.framesPerBuffer * config.channels;
  std::vector<std::uint8_t> buffer(samples * sampleBytes);
  while (!stream->stopWorker.load(std::memory_order_acquire)) {
    {
      std::lock_guard lock(stream->callbackMutex);
      if (stream->direction == Direction::input) {
        for (std::size_t i = 0; i < samples; ++i) {
          // Samples are interleaved: with 2 channels and stream->frame at 480, i = 5 is frame 482,
          // channel 1. deliver_locked then advances the count, so the next buffer continues
          // without a gap.
          const std::uint64_t frame = stream->frame + i / config.channels;
          const auto channel = static_cast<std::uint16_t>(i % config.channels);
          const double value = signal ? signal(frame, channel) : 0.0;
          encode_sample(config.format, value, buffer.data() + i * sampleBytes);
        }
      }
      stream->deliver_locked(buffer.data(), samples);
    }
    // The pause comes after the lock is released, so that unplug, injected errors and closing can
    // get callbackMutex between buffers.
    if (options.bufferPause.count() > 0) {
      std::this_thread::sleep_for(options.bufferPause);
    } else {
      std::this_thread::yield();
    }
  }
}

}  // namespace

class FakeStreamHandle final : public AudioStream {
 public:
  FakeStreamHandle(std::shared_ptr<FakeDeviceLayer::Shared> shared, std::shared_ptr<FakeDeviceLayer::Device> device,
                   std::shared_ptr<FakeDeviceLayer::Stream> stream)
      : shared_(std::move(shared)), device_(std::move(device)), stream_(std::move(stream)) {}

  ~FakeStreamHandle() override {
    // The worker is joined before callbackMutex is taken, since it needs that mutex to finish its
    // buffer. Setting closed under the mutex then waits for a pump in progress and turns away one
    // that found the stream earlier. A data callback must not destroy its own handle: the worker
    // would be joining itself.
    stream_->stopWorker.store(true, std::memory_order_release);
    if (stream_->worker.joinable()) stream_->worker.join();
    {
      std::lock_guard lock(stream_->callbackMutex);
      stream_->closed = true;
    }
    std::lock_guard lock(shared_->mutex);
    auto& streams = shared_->streams;
    streams.erase(std::remove(streams.begin(), streams.end(), stream_), streams.end());
    shared_->events.push_back(event_text("close", stream_->direction, stream_->device));
  }

 private:
  Result<void> play_impl() override {
    FakeInputSignal signal;
    FakeLayerOptions options;
    {
      std::lock_guard lock(shared_->mutex);
      // Loss takes precedence over a scripted playError, and neither failure logs a play event.
      if (shared_->is_gone(stream_->device)) {
        return fail(std::string(device_text::stream_device_gone));
      }
      if (device_->spec.playError) return fail(*device_->spec.playError);
      shared_->events.push_back(event_text("play", stream_->direction, stream_->device));
      signal = shared_->signal;
      options = shared_->options;
    }
    {
      std::lock_guard lock(stream_->callbackMutex);
      // A second play succeeds and logs its event again, but must not go on: assigning to a thread
      // that is still joinable terminates the program.
      if (stream_->playing) return {};
      stream_->playing = true;
    }
    if (options.clock == FakeClock::threaded) {
      // Started after playing is set, so the first buffer is not refused.
      stream_->worker = std::thread(run_worker, stream_, options, std::move(signal));
    }
    return {};
  }

  std::shared_ptr<FakeDeviceLayer::Shared> shared_;
  std::shared_ptr<FakeDeviceLayer::Device> device_;
  std::shared_ptr<FakeDeviceLayer::Stream> stream_;
};

FakeDeviceLayer::FakeDeviceLayer(FakeLayerOptions options) : shared_(std::make_shared<Shared>()) {
  shared_->options = options;
}

FakeDeviceLayer::~FakeDeviceLayer() {
  std::lock_guard lock(shared_->mutex);
  // Frees opens still waiting in open_stream_impl, which would otherwise hang if nobody calls
  // release_opens.
  shared_->destroyed = true;
  shared_->openGate.notify_all();
}

FakeDeviceLayer::DeviceId FakeDeviceLayer::add_device(FakeDeviceSpec spec) {
  std::lock_guard lock(shared_->mutex);
  const DeviceId id = shared_->devices.size();
  shared_->devices.push_back(std::make_shared<Device>(shared_, id, std::move(spec)));
  shared_->gone.push_back(false);
  return id;
}

void FakeDeviceLayer::set_default(Direction direction, std::optional<DeviceId> device) {
  std::lock_guard lock(shared_->mutex);
  shared_->defaults[static_cast<int>(direction)] = device;
}

void FakeDeviceLayer::set_listing_fails(bool fails) {
  std::lock_guard lock(shared_->mutex);
  shared_->listingFails = fails;
}

void FakeDeviceLayer::set_input_signal(FakeInputSignal signal) {
  std::lock_guard lock(shared_->mutex);
  // A stream copies the signal when it is played, so set it before the start.
  shared_->signal = std::move(signal);
}

void FakeDeviceLayer::hold_opens() {
  std::lock_guard lock(shared_->mutex);
  shared_->holdOpens = true;
}

void FakeDeviceLayer::release_opens() {
  std::lock_guard lock(shared_->mutex);
  shared_->holdOpens = false;
  shared_->openGate.notify_all();
}

void FakeDeviceLayer::unplug(DeviceId device) {
  // Streams are gathered under the layer's mutex and notified after its release, so an error
  // callback may query the layer without deadlock.
  std::vector<std::shared_ptr<Stream>> affected;
  {
    std::lock_guard lock(shared_->mutex);
    if (device >= shared_->gone.size()) return;
    shared_->gone[device] = true;
    for (auto& d : shared_->defaults) {
      if (d == device) d.reset();
    }
    for (const auto& s : shared_->streams) {
      if (s->device == device) affected.push_back(s);
    }
  }
  for (const auto& s : affected) {
    std::lock_guard lock(s->callbackMutex);
    // The handle may have closed the stream since the list was gathered, and an earlier unplug may
    // already have reported the loss. Setting lost under callbackMutex before the report means
    // that no data callback follows it.
    if (s->closed || s->lost) continue;
    s->lost = true;
    s->request.onError(device_text::device_gone);
  }
}

void FakeDeviceLayer::inject_stream_error(DeviceId device, Direction direction, const std::string& text) {
  std::vector<std::shared_ptr<Stream>> affected;
  {
    std::lock_guard lock(shared_->mutex);
    for (const auto& s : shared_->streams) {
      if (s->device == device && s->direction == direction) affected.push_back(s);
    }
  }
  for (const auto& s : affected) {
    std::lock_guard lock(s->callbackMutex);
    // Changes no state, so data keeps flowing after the error, and even a lost stream receives the
    // text.
    if (!s->closed) s->request.onError(text);
  }
}

std::size_t FakeDeviceLayer::open_stream_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->streams.size();
}

std::size_t FakeDeviceLayer::opens_started() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->opensStarted;
}

std::vector<std::string> FakeDeviceLayer::events() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->events;
}

std::optional<DeviceStreamConfig> FakeDeviceLayer::open_config(DeviceId device, Direction direction) const {
  std::lock_guard lock(shared_->mutex);
  for (const auto& s : shared_->streams) {
    if (s->device == device && s->direction == direction) return s->request.config;
  }
  return std::nullopt;
}

// Finds the first open stream, started or not; deliver_locked makes the check for started and
// lost. The shared pointer keeps the stream alive if its handle is destroyed before the pump gets
// callbackMutex.
std::shared_ptr<FakeDeviceLayer::Stream> FakeDeviceLayer::find_running(DeviceId device, Direction direction) const {
  std::lock_guard lock(shared_->mutex);
  for (const auto& s : shared_->streams) {
    if (s->device == device && s->direction == direction) return s;
  }
  return nullptr;
}

bool FakeDeviceLayer::pump_input(DeviceId device, const void* samples, std::size_t sampleCount) {
  auto stream = find_running(device, Direction::input);
  if (!stream) return false;
  std::lock_guard lock(stream->callbackMutex);
  // The cast is needed because deliver_locked takes one pointer type for both directions.
  // sampleCount covers all channels, so 480 stereo frames are 960 samples.
  return stream->deliver_locked(const_cast<void*>(samples), sampleCount);
}

std::optional<std::vector<std::uint8_t>> FakeDeviceLayer::pump_output(DeviceId device, std::size_t sampleCount) {
  auto stream = find_running(device, Direction::output);
  if (!stream) return std::nullopt;
  // Starts zeroed, so bytes that the callback leaves untouched read as zero.
  std::vector<std::uint8_t> buffer(sampleCount * device_format_bytes(stream->request.config.format));
  std::lock_guard lock(stream->callbackMutex);
  if (!stream->deliver_locked(buffer.data(), sampleCount)) return std::nullopt;
  return buffer;
}

Result<std::vector<DevicePtr>> FakeDeviceLayer::devices_impl() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->listingFails) return fail(device_text::backend_specific("listing failed"));
  std::vector<DevicePtr> out;
  for (const auto& d : shared_->devices) {
    if (!shared_->gone[d->id]) out.push_back(d);
  }
  return out;
}

DevicePtr FakeDeviceLayer::default_device_impl(Direction direction) {
  std::lock_guard lock(shared_->mutex);
  const auto& id = shared_->defaults[static_cast<int>(direction)];
  if (!id || shared_->is_gone(*id)) return nullptr;
  return shared_->devices[*id];
}

Result<std::unique_ptr<AudioStream>> FakeDeviceLayer::open_stream_impl(const AudioDevice& device,
                                                                       StreamRequest request) {
  std::shared_ptr<Device> fake;
  {
    std::unique_lock lock(shared_->mutex);
    ++shared_->opensStarted;
    // The wait releases the mutex, so the script can change while an open is held. The checks come
    // afterwards and see the new state: a device unplugged meanwhile makes this open fail with
    // device_gone.
    shared_->openGate.wait(lock, [&] { return !shared_->holdOpens || shared_->destroyed; });
    for (const auto& d : shared_->devices) {
      // Matched by address, so only a device object that this layer created is accepted.
      if (d.get() == &device) fake = d;
    }
    if (!fake) return fail(std::string(device_text::invalid_argument));
    if (shared_->is_gone(fake->id)) return fail(std::string(device_text::device_gone));
    if (fake->spec.openError) return fail(*fake->spec.openError);
    const auto& supported = request.direction == Direction::input ? fake->spec.input : fake->spec.output;
    if (!supported) return fail(std::string(device_text::stream_type_unsupported));
    // Only the sample format must match; a different channel count or rate is accepted and used as
    // requested.
    if (supported->format != request.config.format) {
      return fail(std::string(device_text::config_unsupported));
    }
  }
  auto stream = std::make_shared<Stream>();
  stream->device = fake->id;
  stream->direction = request.direction;
  stream->request = std::move(request);
  {
    std::lock_guard lock(shared_->mutex);
    // Listed from the open on, before any play, so open_stream_count includes streams that have
    // not started. The handle's destructor takes it out again.
    shared_->streams.push_back(stream);
    shared_->events.push_back(event_text("open", stream->direction, stream->device));
  }
  return std::unique_ptr<AudioStream>(std::make_unique<FakeStreamHandle>(shared_, std::move(fake), std::move(stream)));
}

}  // namespace orv::audio
