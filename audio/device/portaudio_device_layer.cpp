#include "audio/device/portaudio_device_layer.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

namespace orv::audio {

namespace {

// ALSA writes a line to standard error for every PCM it cannot open while PortAudio probes the
// machine; none of them is ours to report.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

// ALSA's JACK plugin reports, through libjack, that no JACK server runs each time PortAudio probes
// it. libjack's message hooks are process-wide, so setting them before the plugin loads it quiets
// that too. Machines without libjack have nothing to quiet.
void quiet_message(const char*) {}
void quiet_jack() {
  void* jack = dlopen("libjack.so.0", RTLD_LAZY | RTLD_GLOBAL);
  if (!jack) return;
  using SetHook = void (*)(void (*)(const char*));
  for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
    if (auto set = reinterpret_cast<SetHook>(dlsym(jack, name))) set(quiet_message);
  }
}

std::string pa_description(PaError error) {
  std::string text = Pa_GetErrorText(error);
  if (error == paUnanticipatedHostError) {
    const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
    if (info && info->errorText && *info->errorText) text += std::string(": ") + info->errorText;
  }
  return text;
}

std::string open_error_text(PaError error) {
  switch (error) {
    case paInvalidDevice:
    case paDeviceUnavailable: return std::string(device_text::device_gone);
    case paInvalidChannelCount:
    case paInvalidSampleRate:
    case paSampleFormatNotSupported:
    case paBadIODeviceCombination:
    case paIncompatibleHostApiSpecificStreamInfo: return std::string(device_text::config_unsupported);
    case paInvalidFlag:
    case paNullCallback:
    case paBadStreamPtr:
    case paBadBufferPtr:
    case paInvalidHostApi:
    case paHostApiNotFound: return std::string(device_text::invalid_argument);
    default: return device_text::backend_specific(pa_description(error));
  }
}

std::string start_error_text(PaError error) {
  if (error == paDeviceUnavailable || error == paInvalidDevice) {
    return std::string(device_text::stream_device_gone);
  }
  return device_text::backend_specific(pa_description(error));
}

std::optional<PaSampleFormat> pa_format(DeviceSampleFormat format) {
  switch (format) {
    case DeviceSampleFormat::f32: return paFloat32;
    case DeviceSampleFormat::i32: return paInt32;
    case DeviceSampleFormat::i16: return paInt16;
    case DeviceSampleFormat::i8: return paInt8;
    case DeviceSampleFormat::u8: return paUInt8;
    default: return std::nullopt;
  }
}

}  // namespace

struct PortAudioDeviceLayer::Core {
  std::timed_mutex mutex;  // every PortAudio call outside the stream callbacks
  bool initialized = false;
  std::size_t openStreams = 0;
  std::chrono::steady_clock::time_point lastRefresh{};

  // Re-reads the device list (PortAudio only reads it when initialised), unless a stream is open
  // or the list was read moments ago: one listing asks several times in a row. Caller holds mutex.
  void refresh_locked() {
    const auto now = std::chrono::steady_clock::now();
    if (initialized && (openStreams > 0 || now - lastRefresh < kRefreshInterval)) return;
    if (initialized) Pa_Terminate();
    initialized = Pa_Initialize() == paNoError;
    lastRefresh = now;
  }

  // The devices of the default host API, in its order. Caller holds mutex.
  std::vector<PaDeviceIndex> device_indices_locked() const {
    std::vector<PaDeviceIndex> out;
    if (!initialized) return out;
    const PaHostApiIndex api = Pa_GetDefaultHostApi();
    const PaHostApiInfo* info = api >= 0 ? Pa_GetHostApiInfo(api) : nullptr;
    if (!info) return out;
    for (int i = 0; i < info->deviceCount; ++i) out.push_back(Pa_HostApiDeviceIndexToDeviceIndex(api, i));
    return out;
  }

  ~Core() {
    if (initialized) Pa_Terminate();
  }

  static constexpr std::chrono::milliseconds kRefreshInterval{500};
  // How long a query waits for a PortAudio call of another thread (an engine thread stuck in
  // opening a device) before it gives up: queries run on the main thread.
  static constexpr std::chrono::seconds kQueryWait{2};
};

namespace {

// The lock for a query, or none when the sound system stays busy.
std::unique_lock<std::timed_mutex> lock_for_query(PortAudioDeviceLayer::Core& core) {
  std::unique_lock lock(core.mutex, std::defer_lock);
  (void)lock.try_lock_for(PortAudioDeviceLayer::Core::kQueryWait);
  return lock;
}

const char* const kBusy = "the sound system is busy";

}  // namespace

namespace {

std::string device_name(PaDeviceIndex index) {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
  return info && info->name ? info->name : "";
}

// A device as its name and the number of earlier devices of that name in the host API: PortAudio's
// indexes change whenever the list is read again, so a handle finds its device anew by these.
struct PaDeviceHandle final : AudioDevice {
  std::shared_ptr<PortAudioDeviceLayer::Core> core;
  std::string deviceName;
  std::size_t occurrence = 0;
  int maxInputChannels = 0;
  int maxOutputChannels = 0;

  // The device's index in the current list, or paNoDevice when it is gone. Caller holds core->mutex.
  PaDeviceIndex resolve_locked() const {
    std::size_t seen = 0;
    for (PaDeviceIndex index : core->device_indices_locked()) {
      if (device_name(index) != deviceName) continue;
      if (seen++ == occurrence) return index;
    }
    return paNoDevice;
  }

 private:
  Result<std::string> name_impl() const override { return deviceName; }
  bool supports_impl(Direction direction) const override {
    return (direction == Direction::input ? maxInputChannels : maxOutputChannels) > 0;
  }
  Result<DeviceStreamConfig> default_config_impl(Direction direction) const override {
    auto lock = lock_for_query(*core);
    if (!lock) return fail(device_text::backend_specific(kBusy));
    const PaDeviceIndex index = resolve_locked();
    const PaDeviceInfo* info = index == paNoDevice ? nullptr : Pa_GetDeviceInfo(index);
    if (!info) return fail(std::string(device_text::device_gone));
    const int channels = direction == Direction::input ? info->maxInputChannels : info->maxOutputChannels;
    if (channels <= 0) return fail(std::string(device_text::stream_type_unsupported));
    DeviceStreamConfig config;
    config.channels = static_cast<std::uint16_t>(std::min<int>(channels, kMaxStreamChannels));
    config.sampleRateHz = static_cast<std::uint32_t>(std::lround(std::max(0.0, info->defaultSampleRate)));
    config.format = DeviceSampleFormat::f32;
    return config;
  }
};

// Caller holds core->mutex.
std::shared_ptr<PaDeviceHandle> make_handle(const std::shared_ptr<PortAudioDeviceLayer::Core>& core,
                                            PaDeviceIndex index) {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
  if (!info) return nullptr;
  auto handle = std::make_shared<PaDeviceHandle>();
  handle->core = core;
  handle->deviceName = info->name ? info->name : "";
  for (PaDeviceIndex other : core->device_indices_locked()) {
    if (other == index) break;
    if (device_name(other) == handle->deviceName) ++handle->occurrence;
  }
  handle->maxInputChannels = info->maxInputChannels;
  handle->maxOutputChannels = info->maxOutputChannels;
  return handle;
}

// What PortAudio's callback reaches through its user data.
struct CallbackState {
  StreamRequest request;
  std::atomic<bool> closing{false};
};

int stream_callback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags, void* user) {
  auto* state = static_cast<CallbackState*>(user);
  const std::size_t samples = frames * state->request.config.channels;
  if (state->request.direction == Direction::input) {
    if (input) state->request.onInput(input, samples);
  } else if (output) {
    state->request.onOutput(output, samples);
  }
  return paContinue;
}

// PortAudio ends a stream on its own only when the device fails under it.
void stream_finished(void* user) {
  auto* state = static_cast<CallbackState*>(user);
  if (!state->closing.load(std::memory_order_acquire)) state->request.onError(device_text::device_gone);
}

class PaStreamHandle final : public AudioStream {
 public:
  PaStreamHandle(std::shared_ptr<PortAudioDeviceLayer::Core> core, PaStream* stream,
                 std::unique_ptr<CallbackState> state)
      : core_(std::move(core)), stream_(stream), state_(std::move(state)) {}

  ~PaStreamHandle() override {
    std::lock_guard lock(core_->mutex);
    state_->closing.store(true, std::memory_order_release);
    Pa_CloseStream(stream_);  // waits for the callback thread to finish
    --core_->openStreams;
  }

 private:
  Result<void> play_impl() override {
    std::lock_guard lock(core_->mutex);
    const PaError error = Pa_StartStream(stream_);
    if (error != paNoError) return fail(start_error_text(error));
    return {};
  }

  std::shared_ptr<PortAudioDeviceLayer::Core> core_;
  PaStream* stream_;
  std::unique_ptr<CallbackState> state_;
};

}  // namespace

PortAudioDeviceLayer::PortAudioDeviceLayer() : core_(std::make_shared<Core>()) {
  snd_lib_error_set_handler(quiet_alsa);
  quiet_jack();
}

PortAudioDeviceLayer::~PortAudioDeviceLayer() = default;

Result<std::vector<DevicePtr>> PortAudioDeviceLayer::devices_impl() {
  auto lock = lock_for_query(*core_);
  if (!lock) return fail(device_text::backend_specific(kBusy));
  core_->refresh_locked();
  if (!core_->initialized) return fail(device_text::backend_specific("PortAudio is not available"));
  std::vector<DevicePtr> out;
  for (PaDeviceIndex index : core_->device_indices_locked()) {
    if (auto handle = make_handle(core_, index)) out.push_back(std::move(handle));
  }
  return out;
}

DevicePtr PortAudioDeviceLayer::default_device_impl(Direction direction) {
  auto lock = lock_for_query(*core_);
  if (!lock) return nullptr;
  core_->refresh_locked();
  if (!core_->initialized) return nullptr;
  const PaHostApiIndex api = Pa_GetDefaultHostApi();
  const PaHostApiInfo* apiInfo = api >= 0 ? Pa_GetHostApiInfo(api) : nullptr;
  if (!apiInfo) return nullptr;
  const PaDeviceIndex index =
      direction == Direction::input ? apiInfo->defaultInputDevice : apiInfo->defaultOutputDevice;
  if (index == paNoDevice) return nullptr;
  return make_handle(core_, index);
}

Result<std::unique_ptr<AudioStream>> PortAudioDeviceLayer::open_stream_impl(const AudioDevice& device,
                                                                            StreamRequest request) {
  const auto* handle = dynamic_cast<const PaDeviceHandle*>(&device);
  if (!handle) return fail(std::string(device_text::invalid_argument));
  const auto format = pa_format(request.config.format);
  if (!format) return fail(std::string(device_text::config_unsupported));

  std::lock_guard lock(core_->mutex);
  const PaDeviceIndex index = handle->resolve_locked();
  const PaDeviceInfo* info = index == paNoDevice ? nullptr : Pa_GetDeviceInfo(index);
  if (!info) return fail(std::string(device_text::device_gone));
  const bool input = request.direction == Direction::input;
  PaStreamParameters params{};
  params.device = index;
  params.channelCount = request.config.channels;
  params.sampleFormat = *format;
  params.suggestedLatency = input ? info->defaultHighInputLatency : info->defaultHighOutputLatency;
  params.hostApiSpecificStreamInfo = nullptr;

  auto state = std::make_unique<CallbackState>();
  state->request = std::move(request);
  PaStream* stream = nullptr;
  PaError error =
      Pa_OpenStream(&stream, input ? &params : nullptr, input ? nullptr : &params, state->request.config.sampleRateHz,
                    paFramesPerBufferUnspecified, paNoFlag, stream_callback, state.get());
  if (error != paNoError) return fail(open_error_text(error));
  error = Pa_SetStreamFinishedCallback(stream, stream_finished);
  if (error != paNoError) {
    Pa_CloseStream(stream);
    return fail(device_text::backend_specific(pa_description(error)));
  }
  ++core_->openStreams;
  return std::unique_ptr<AudioStream>(std::make_unique<PaStreamHandle>(core_, stream, std::move(state)));
}

}  // namespace orv::audio
