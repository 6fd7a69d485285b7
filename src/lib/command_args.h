#pragma once
// Reading a command's arguments from its payload, with the rejection texts the page receives.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "lib/command_payload.h"

namespace orv {

// "invalid args `{key}` for command `{command}`: {reason}" — the one prefix of every argument
// rejection. Bodies that check fields of an object argument themselves use it too.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// How a received JSON value is named in a rejection: null, boolean `true`, integer `5`,
// floating point `5.0`, string "a", sequence, map.
std::string describe_json_value(const nlohmann::json& value);

// The JSON reader's type and value faults.
std::string invalid_type_reason(const nlohmann::json& given, std::string_view expected);
std::string invalid_value_reason(const nlohmann::json& given, std::string_view expected);

// Expected-type words of the unsigned arguments (`offset` and `length` of the file commands).
inline constexpr std::string_view kU64Word = "u64";
inline constexpr std::string_view kUsizeWord = "usize";

// Reads one command's arguments by key. Readers have no side effects; each answers the full
// rejection text for its key.
class ArgReader {
 public:
  ArgReader(std::string_view command, const CommandPayload& payload) : command_(command), payload_(payload) {}

  Result<std::string> text(std::string_view key) const;
  // The same without a copy, for long texts: valid while the payload lives (the whole call).
  Result<std::string_view> text_view(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::uint64_t> u64(std::string_view key) const;
  Result<std::size_t> usize(std::string_view key) const;
  // An object or array argument handed on unread; absent or null gives none. Any other JSON type
  // fails with "invalid type: {given}, expected struct {structName}"; a key repeated inside the
  // object with "duplicate field `{key}`".
  Result<std::optional<nlohmann::json>> optional_struct(std::string_view key, std::string_view structName) const;
  // The same, but absent or null are rejected too.
  Result<nlohmann::json> required_struct(std::string_view key, std::string_view structName) const;

  std::string reject(std::string_view key, std::string_view reason) const {
    return invalid_args_text(key, command_, reason);
  }
  std::string_view command() const { return command_; }
  // The key's repeated inner key, if the parser saw one.
  const std::string* repeated_key(std::string_view key) const;

 private:
  // The value under key, or null when absent; fails for a bytes payload.
  Result<const nlohmann::json*> lookup(std::string_view key) const;
  // The same, but an absent key fails with the missing-key reason.
  Result<const nlohmann::json*> required(std::string_view key) const;
  Result<std::uint64_t> unsigned_value(std::string_view key, std::string_view word) const;

  std::string_view command_;
  const CommandPayload& payload_;
};

}  // namespace orv
