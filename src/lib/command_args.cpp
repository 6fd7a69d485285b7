/*
 * Reads typed arguments out of a command's payload and words the rejection when one does not fit.
 * The typed readers find their value through lookup, directly where the argument may be absent or
 * through required where it may not, then check its JSON type before converting it. Each failure
 * passes through reject, so it carries the same prefix with key and command. Nothing is changed or
 * cached, so arguments can be read in any order and more than once.
 */
#include "lib/command_args.h"

#include <cstdio>

#include "common/json_number.h"

namespace orv {
namespace {

// Double-quoted, with quotes, backslashes and control characters escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buffer[12];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

std::string describe_json_value(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::null: return "null";
    case T::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    // The parser stores whole numbers without a minus sign as unsigned, so parsed values arrive
    // here only when negative.
    case T::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case T::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case T::number_float: return "floating point `" + describe_double(value.get<double>()) + "`";
    case T::string: return "string " + quoted(value.get_ref<const std::string&>());
    case T::array: return "sequence";
    case T::object: return "map";
    case T::binary: return "byte array";
    case T::discarded: break;
  }
  return "unit value";
}

std::string invalid_type_reason(const nlohmann::json& given, std::string_view expected) {
  std::string text = "invalid type: " + describe_json_value(given) + ", expected ";
  return text.append(expected);
}

std::string invalid_value_reason(const nlohmann::json& given, std::string_view expected) {
  std::string text = "invalid value: " + describe_json_value(given) + ", expected ";
  return text.append(expected);
}

const std::string* ArgReader::repeated_key(std::string_view key) const {
  const auto found = payload_.repeatedKeys.find(key);
  return found == payload_.repeatedKeys.end() ? nullptr : &found->second;
}

Result<const nlohmann::json*> ArgReader::lookup(std::string_view key) const {
  if (payload_.bytes) {
    std::string reason = "command ";
    reason.append(command_).append(" expected a value for key ").append(key);
    reason += " but the IPC call used a bytes payload";
    return fail(reject(key, reason));
  }
  // Static because callers receive its address and read it after this function returns. An absent
  // key, an explicit null and a payload that is no object all look alike in the answer; whoever
  // must tell them apart has to check the payload itself.
  static const nlohmann::json kAbsent;  // null
  if (!payload_.value.is_object()) return &kAbsent;
  const auto found = payload_.value.find(key);
  return found == payload_.value.end() ? &kAbsent : &*found;
}

namespace {

bool has_key(const nlohmann::json& payload, std::string_view key) {
  return payload.is_object() && payload.contains(key);
}

}  // namespace

Result<const nlohmann::json*> ArgReader::required(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return found;
  // Asks the payload again, since lookup answers null for an absent key too. A key present with
  // null passes and is left to the caller's type check: text then fails with "invalid type: null,
  // expected a string", not with the missing-key reason.
  if (!has_key(payload_.value, key)) {
    std::string reason = "command ";
    reason.append(command_).append(" missing required key ").append(key);
    return fail(reject(key, reason));
  }
  return found;
}

Result<std::string> ArgReader::text(std::string_view key) const {
  auto found = required(key);
  if (!found) return found.failure();
  const nlohmann::json& value = *found.value();
  if (!value.is_string()) return fail(reject(key, invalid_type_reason(value, "a string")));
  return value.get<std::string>();
}

Result<std::string_view> ArgReader::text_view(std::string_view key) const {
  auto found = required(key);
  if (!found) return found.failure();
  const nlohmann::json& value = *found.value();
  if (!value.is_string()) return fail(reject(key, invalid_type_reason(value, "a string")));
  // get_ref gives the string inside the payload; get would make a temporary and leave the view
  // dangling.
  return std::string_view(value.get_ref<const std::string&>());
}

Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return found.failure();
  const nlohmann::json& value = *found.value();
  // Absent and null both answer none; an empty string is a value.
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return fail(reject(key, invalid_type_reason(value, "a string")));
  return std::optional<std::string>(value.get<std::string>());
}

Result<bool> ArgReader::boolean(std::string_view key) const {
  auto found = required(key);
  if (!found) return found.failure();
  const nlohmann::json& value = *found.value();
  if (!value.is_boolean()) return fail(reject(key, invalid_type_reason(value, "a boolean")));
  return value.get<bool>();
}

Result<std::uint64_t> ArgReader::unsigned_value(std::string_view key, std::string_view word) const {
  auto found = required(key);
  if (!found) return found.failure();
  const nlohmann::json& value = *found.value();
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // is_number_integer also holds for unsigned numbers, which were answered above, so the value is
  // read as signed here. A negative one such as -5 has the right type but the wrong range and is
  // reported as an invalid value; 5.0 is no integer and falls through to the type fault, even
  // though it is whole.
  if (value.is_number_integer()) {
    const std::int64_t n = value.get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
    return fail(reject(key, invalid_value_reason(value, word)));
  }
  return fail(reject(key, invalid_type_reason(value, word)));
}

Result<std::uint64_t> ArgReader::u64(std::string_view key) const { return unsigned_value(key, kU64Word); }

Result<std::size_t> ArgReader::usize(std::string_view key) const {
  // Stops the build where the cast below could cut off high bits of a large value.
  static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "a machine word of 64 bits is assumed");
  auto value = unsigned_value(key, kUsizeWord);
  if (!value) return value.failure();
  return static_cast<std::size_t>(value.value());
}

Result<std::optional<nlohmann::json>> ArgReader::optional_struct(std::string_view key,
                                                                 std::string_view structName) const {
  auto found = lookup(key);
  if (!found) return found.failure();
  const nlohmann::json& value = *found.value();
  if (value.is_null()) return std::optional<nlohmann::json>();
  if (!value.is_object() && !value.is_array()) {
    std::string expected = "struct ";
    expected.append(structName);
    return fail(reject(key, invalid_type_reason(value, expected)));
  }
  // The parsed object holds one value per key, so a repetition can no longer be seen in it and is
  // taken from what the payload recorded. This comes after the type check, so a value of another
  // type is reported as that first.
  if (const std::string* repeated = repeated_key(key)) return fail(reject(key, "duplicate field `" + *repeated + "`"));
  return std::optional<nlohmann::json>(value);
}

Result<nlohmann::json> ArgReader::required_struct(std::string_view key, std::string_view structName) const {
  auto found = required(key);
  if (!found) return found.failure();
  // Null has to be refused before optional_struct is asked, which would answer none for it. With
  // absent and null both gone, a successful answer below always holds a value and can be
  // dereferenced.
  if (found.value()->is_null()) {
    std::string expected = "struct ";
    expected.append(structName);
    return fail(reject(key, invalid_type_reason(nullptr, expected)));
  }
  auto value = optional_struct(key, structName);
  if (!value) return value.failure();
  // Moves out of the copy that optional_struct made; the payload keeps its own value.
  return std::move(*value.value());
}

}  // namespace orv
