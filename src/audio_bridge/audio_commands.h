#pragma once
// The nine audio command bodies. Each but audio_loopback_test locks the backend, runs one engine
// operation and turns its outcome into the command's answer or rejection text.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "audio/device/device_layer.h"
#include "audio/engine/device_catalog.h"
#include "audio/engine/records.h"
#include "audio_bridge/audio_backend.h"
#include "common/event_emitter.h"
#include "common/result.h"

namespace orv {

Result<void> audio_start(AudioBackend& backend, const ApplicationHandle& app,
                         const std::optional<nlohmann::json>& config);
Result<void> audio_stop(AudioBackend& backend);
Result<void> audio_set_muted(AudioBackend& backend, bool muted);
Result<void> audio_set_ptt(AudioBackend& backend, bool active);
Result<std::uint64_t> audio_play_pcm24k(AudioBackend& backend, const std::string& chunkId,
                                        const std::string& pcm16Base64);
Result<std::uint64_t> audio_flush_playback(AudioBackend& backend);
Result<nlohmann::ordered_json> audio_list_devices(AudioBackend& backend);
Result<void> audio_select_devices(AudioBackend& backend, const std::optional<std::string>& inputId,
                                  const std::optional<std::string>& outputId);
// Takes no lock and opens no device: counts the listed devices and runs the synthetic echo check.
Result<nlohmann::json> audio_loopback_test(audio::DeviceLayer& layer);

// AudioDeviceList with its fields in declared order.
nlohmann::ordered_json to_json(const audio::AudioDeviceList& list);

}  // namespace orv
