/*
 * Turns the vault's map into JSON text and back. Writing builds the text by hand in the map's own
 * order; reading goes through nlohmann::json and answers its exceptions as failures instead of
 * letting them escape. Both directions use null for an entry without a value.
 */
#include "keyring_store/vault_map.h"

#include <nlohmann/json.hpp>

#include "keyring_store/entry_id.h"

namespace orv::keyring {
namespace {

// nlohmann's messages start with "[json.exception.parse_error.101] "; the bracket says nothing
// to a reader of the text.
std::string reader_text(const nlohmann::json::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with("[json.exception.")) {
    const auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  // Copies the text, since the view points into the exception's own message.
  return std::string(text);
}

}  // namespace

std::string write_vault_map(const VaultMap& map) {
  std::string out = "{";
  bool first = true;
  for (const auto& [id, value] : map) {
    if (!first) out += ',';
    first = false;
    out += json_string_literal(id);
    out += ':';
    // Tests whether a value is present, not whether it is empty: an empty secret is still written
    // as a string.
    out += value ? json_string_literal(*value) : "null";
  }
  out += '}';
  return out;
}

Result<VaultMap> parse_vault_map(std::string_view text) {
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return fail(reader_text(error));
  }
  if (!parsed.is_object()) {
    return fail(std::string("invalid type: ") + parsed.type_name() + ", expected a map of vault entries");
  }
  // Filled entry by entry, but one value of another type fails the whole text and the entries read
  // so far are dropped.
  VaultMap map;
  for (const auto& [id, value] : parsed.items()) {
    if (value.is_string()) {
      map[id] = value.get<std::string>();
    } else if (value.is_null()) {
      map[id] = std::nullopt;
    } else {
      return fail(std::string("invalid type: ") + value.type_name() + ", expected a string or null for entry " +
                  json_string_literal(id));
    }
  }
  return map;
}

}  // namespace orv::keyring
