#pragma once
// Minisign public keys and signatures as the update manifest carries them: the standard base64
// text of the whole key or signature file. The package itself is never fetched, so what can be
// checked is that the signature comes from our key (its key id) and that its global signature,
// which covers the package signature and the trusted comment, verifies with Ed25519.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace orv::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};
};

// The key id as minisign prints it: upper-case hex without leading zeros.
std::string key_id_text(const std::array<std::uint8_t, 8>& keyId);

// `fileBase64`: base64 of the key file ("untrusted comment: ..." line, then the key line).
Result<MinisignPublicKey> read_minisign_public_key(std::string_view fileBase64);

// `fileBase64`: base64 of the signature file (untrusted comment, signature line, trusted comment,
// global signature line). Answers the trusted comment once everything checks.
Result<std::string> verify_minisign_signature(const MinisignPublicKey& key, std::string_view fileBase64);

}  // namespace orv::updater
