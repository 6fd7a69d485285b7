/*
 * Derives entry ids by writing the service and key as JSON text and hashing it, so a change to the
 * escaping changes the ids and loses existing entries.
 */
#include "keyring_store/entry_id.h"

#include "common/sha256.h"

namespace orv::keyring {

std::string json_string_literal(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        // Where char is signed, UTF-8 bytes above 0x7F are negative and would pass this test
        // without the cast.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string credential_entry_id(std::string_view service, std::string_view key) {
  return sha256_hex("[" + json_string_literal(service) + "," + json_string_literal(key) + "]");
}

}  // namespace orv::keyring
