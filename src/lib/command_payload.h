#pragma once
// The arguments of one command call as the bridge hands them over: a parsed JSON value (normally an
// object keyed by camelCase argument names) or a raw byte buffer.
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace orv {

struct CommandPayload {
  nlohmann::json value = nlohmann::json::object();
  // The page sent a byte buffer instead of an object: every argument counts as unusable.
  bool bytes = false;
  // For an object argument that repeats one of its keys: argument key -> the first repeated key.
  // A parsed JSON object keeps only one value per key, so repetition is noted while parsing.
  std::map<std::string, std::string, std::less<>> repeatedKeys;

  static CommandPayload from_bytes();
};

// Parses a payload's JSON text. Fails with the JSON parser's message on malformed text.
Result<CommandPayload> parse_command_payload(std::string_view jsonText);

}  // namespace orv
