#pragma once
// Reads audio_start's `config` (an object, or an array of the fields in order) into an EngineConfig.
#include <optional>

#include <nlohmann/json.hpp>

#include "audio/engine/engine_config.h"
#include "common/result.h"

namespace orv {

// None gives the defaults. A bad field fails with the full invalid-argument text for `config`
// of `audio_start`, before anything has changed.
Result<audio::EngineConfig> read_engine_config(const std::optional<nlohmann::json>& config);

}  // namespace orv
