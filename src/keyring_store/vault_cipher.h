#pragma once
// vault.enc's crypto: AES-256-GCM with a fresh 12-byte nonce per write, no associated data, the
// 16-byte tag after the ciphertext. The key is SHA-256(label || vault.key || folder path).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace orv::keyring {

inline constexpr std::size_t kKeyFileBytes = 32;
inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kShortestVaultFile = kNonceBytes + kTagBytes;
inline constexpr std::uint64_t kLongestPlaintext = std::uint64_t{1} << 36;
inline constexpr std::uint64_t kLongestCiphertext = (std::uint64_t{1} << 36) + 16;

using VaultKey = std::array<std::uint8_t, 32>;

// keyFile: the 32 bytes of vault.key; folderPath: the vault folder's path as UTF-8 text.
VaultKey derive_vault_key(std::string_view keyFile, std::string_view folderPath);

// Bytes from the operating system's random source (aborts if it has none: there is no sound
// way to go on without one).
std::vector<std::uint8_t> random_bytes(std::size_t count);

// nonce || ciphertext || tag; fails with "vault encryption failed".
Result<std::string> seal_vault(const VaultKey& key, std::string_view plaintext, const std::vector<std::uint8_t>& nonce);

// The plaintext of a whole vault.enc of at least 28 bytes; fails with "vault authentication failed".
Result<std::string> open_vault(const VaultKey& key, std::string_view file);

}  // namespace orv::keyring
