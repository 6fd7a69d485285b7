/*
 * Reads the optional config argument of audio_start into an EngineConfig. The argument may be an
 * object with named fields or an array with the fields by position; both go through read_field,
 * which picks the reader for each field. The first field that fails ends the reading, and its
 * rejection text becomes the answer.
 */
#include "audio_bridge/engine_config_reader.h"

#include <cstdint>
#include <limits>
#include <string>

#include "lib/command_args.h"

namespace orv {

namespace {

using audio::AudioMode;
using nlohmann::json;

constexpr std::string_view kU32Word = "u32";

// Fixes the argument and command names in the text, which ties these readers to audio_start.
Failure reject(std::string_view reason) { return fail(invalid_args_text("config", "audio_start", reason)); }

Result<AudioMode> mode_from_name(const std::string& name) {
  if (name == "hands-free") return AudioMode::hands_free;
  if (name == "push-to-talk") return AudioMode::push_to_talk;
  return reject("unknown variant `" + name + "`, expected `hands-free` or `push-to-talk`");
}

// A string naming the mode, or an object with the name as its one key and null as its value.
Result<AudioMode> read_mode(const json& value) {
  if (value.is_string()) return mode_from_name(value.get<std::string>());
  if (!value.is_object()) return reject(invalid_type_reason(value, "string or map"));
  // Also rules out an empty map, so begin() below points at a real entry.
  if (value.size() != 1) return reject("invalid value: map, expected map with a single key");
  const auto only = value.begin();
  // The name is judged before its value, so a wrong name with a wrong value is reported as an
  // unknown variant.
  auto mode = mode_from_name(only.key());
  if (!mode) return mode;
  if (!only.value().is_null()) return reject(invalid_type_reason(only.value(), "unit"));
  return mode;
}

Result<bool> read_muted(const json& value) {
  if (!value.is_boolean()) return reject(invalid_type_reason(value, "a boolean"));
  return value.get<bool>();
}

// Accepts whole numbers from 0 to 4294967295; 4294967296 is out of range, and 20.0 is refused as
// the wrong type because it is stored as a float.
Result<std::uint32_t> read_delay(const json& value) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > kMax) return reject(invalid_value_reason(value, kU32Word));
    return static_cast<std::uint32_t>(n);
  }
  // Reached by integers stored as signed, such as negative ones.
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < 0 || n > static_cast<std::int64_t>(kMax)) return reject(invalid_value_reason(value, kU32Word));
    return static_cast<std::uint32_t>(n);
  }
  return reject(invalid_type_reason(value, kU32Word));
}

// Applies one field by its position (0 mode, 1 muted, 2 referenceDelayMs).
Result<void> read_field(std::size_t position, const json& value, audio::EngineConfig& out) {
  switch (position) {
    case 0: {
      auto mode = read_mode(value);
      if (!mode) return mode.failure();
      out.mode = mode.value();
      return {};
    }
    case 1: {
      auto muted = read_muted(value);
      if (!muted) return muted.failure();
      out.muted = muted.value();
      return {};
    }
    // Stands for position 2; both callers keep the position below 3.
    default: {
      auto delay = read_delay(value);
      if (!delay) return delay.failure();
      out.referenceDelayMs = delay.value();
      return {};
    }
  }
}

}  // namespace

Result<audio::EngineConfig> read_engine_config(const std::optional<json>& config) {
  audio::EngineConfig out;
  // A missing or null config means all defaults, but null for a single field is an error.
  if (!config || config->is_null()) return out;
  if (config->is_array()) {
    if (config->size() > 3) {
      return reject("invalid length " + std::to_string(config->size()) + ", expected fewer elements in array");
    }
    // A shorter array is fine: ["push-to-talk", true] sets mode and muted and leaves the delay at
    // its default.
    for (std::size_t i = 0; i < config->size(); ++i) {
      if (auto field = read_field(i, (*config)[i], out); !field) return field.failure();
    }
    return out;
  }
  if (!config->is_object()) return reject(invalid_type_reason(*config, "struct EngineConfig"));
  // The order must match the positions in read_field. Keys not named here are ignored.
  static constexpr std::string_view kFields[] = {"mode", "muted", "referenceDelayMs"};
  for (std::size_t i = 0; i < 3; ++i) {
    auto it = config->find(std::string(kFields[i]));
    if (it == config->end()) continue;
    if (auto field = read_field(i, *it, out); !field) return field.failure();
  }
  return out;
}

}  // namespace orv
