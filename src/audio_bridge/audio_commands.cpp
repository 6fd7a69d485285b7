/*
 * Carries the audio commands from the page to the engine and shapes the answers. Most bodies pass
 * a small lambda to with_engine, which runs it under the backend's lock and returns its Result
 * unchanged. Device lists are turned into JSON on the way out.
 */
#include "audio_bridge/audio_commands.h"

#include "audio/playback/echo_self_test.h"
#include "audio_bridge/audio_event_sinks.h"
#include "audio_bridge/engine_config_reader.h"

namespace orv {

namespace {

using audio::AudioEngine;
using nlohmann::ordered_json;

// An absent value becomes null, so the key is still present in the object.
template <class T>
ordered_json optional_json(const std::optional<T>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

// ordered_json keeps insertion order, so the order of these assignments is the order in the
// output.
ordered_json device_json(const audio::AudioDeviceInfo& d) {
  ordered_json j = ordered_json::object();
  j["id"] = d.id;
  j["name"] = d.name;
  j["isDefault"] = d.isDefault;
  j["sampleRate"] = optional_json(d.sampleRate);
  j["channels"] = optional_json(d.channels);
  return j;
}

ordered_json devices_json(const std::vector<audio::AudioDeviceInfo>& devices) {
  // Starting from an array makes an empty list come out as [] and not as null.
  ordered_json j = ordered_json::array();
  for (const auto& d : devices) j.push_back(device_json(d));
  return j;
}

}  // namespace

ordered_json to_json(const audio::AudioDeviceList& list) {
  ordered_json j = ordered_json::object();
  j["inputs"] = devices_json(list.inputs);
  j["outputs"] = devices_json(list.outputs);
  j["selectedInputId"] = optional_json(list.selectedInputId);
  j["selectedOutputId"] = optional_json(list.selectedOutputId);
  return j;
}

Result<void> audio_start(AudioBackend& backend, const ApplicationHandle& app,
                         const std::optional<nlohmann::json>& config) {
  // Read before the lock is taken: a bad config is rejected without waiting for or touching the
  // engine.
  auto engineConfig = read_engine_config(config);
  if (!engineConfig) return engineConfig.failure();
  return backend.with_engine([&](AudioEngine& engine) -> Result<void> {
    // Made inside the operation, so each start gets its own relay and a poisoned lock creates
    // none.
    auto sinks = make_run_event_sinks(app);
    return engine.start(engineConfig.value(), std::move(sinks.capture), std::move(sinks.rendered));
  });
}

Result<void> audio_stop(AudioBackend& backend) {
  // The lambda names its return type because with_engine answers in that same type and must be
  // able to put the poisoned-lock failure into it.
  return backend.with_engine([](AudioEngine& engine) -> Result<void> {
    engine.stop();
    return {};
  });
}

Result<void> audio_set_muted(AudioBackend& backend, bool muted) {
  return backend.with_engine([muted](AudioEngine& engine) -> Result<void> {
    engine.set_muted(muted);
    return {};
  });
}

Result<void> audio_set_ptt(AudioBackend& backend, bool active) {
  return backend.with_engine([active](AudioEngine& engine) -> Result<void> {
    engine.set_ptt_active(active);
    return {};
  });
}

Result<std::uint64_t> audio_play_pcm24k(AudioBackend& backend, const std::string& chunkId,
                                        const std::string& pcm16Base64) {
  // The base64 text goes to the engine undecoded, and the engine's own result is the answer.
  return backend.with_engine([&](AudioEngine& engine) { return engine.play_pcm16(chunkId, pcm16Base64); });
}

Result<std::uint64_t> audio_flush_playback(AudioBackend& backend) {
  return backend.with_engine([](AudioEngine& engine) -> Result<std::uint64_t> { return engine.flush_playback(); });
}

Result<ordered_json> audio_list_devices(AudioBackend& backend) {
  return backend.with_engine(
      [](AudioEngine& engine) -> Result<ordered_json> { return to_json(engine.list_devices()); });
}

Result<void> audio_select_devices(AudioBackend& backend, const std::optional<std::string>& inputId,
                                  const std::optional<std::string>& outputId) {
  return backend.with_engine(
      [&](AudioEngine& engine) -> Result<void> { return engine.select_devices(inputId, outputId); });
}

// Takes the device layer and not the backend, so it still answers when the lock is poisoned. Two
// inputs and three outputs count as 5.
Result<nlohmann::json> audio_loopback_test(audio::DeviceLayer& layer) {
  const auto list = audio::list_audio_devices(layer);
  return audio::to_json(audio::loopback_test_result(list.inputs.size() + list.outputs.size()));
}

}  // namespace orv
