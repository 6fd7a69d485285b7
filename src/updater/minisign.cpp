/*
 * Decodes minisign key and signature files and checks the global signature with OpenSSL's Ed25519.
 * Both readers take the same path: base64 to file text, text to lines, a line to a byte block of
 * fixed size, then fields by offset. read_minisign_public_key yields the key that
 * verify_minisign_signature needs. The latter compares key ids before doing any cryptography, so a
 * signature by another key gets its own fault text.
 */
#include "updater/minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/base64.h"

namespace orv::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kKeyLineBytes = 2 + 8 + 32;        // "Ed", key id, public key
constexpr std::size_t kSignatureLineBytes = 2 + 8 + 64;  // "Ed"/"ED", key id, signature
constexpr std::size_t kGlobalSignatureBytes = 64;

// The file's lines without their line ends; a final line end adds no line.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the caller's text, which must outlive them. "a\r\nb\n" gives "a" and "b",
  // and an empty text gives no lines.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Without a further line break `end` is npos, and substr then takes the whole rest.
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Result<std::string> decode_text(std::string_view base64, std::string_view what) {
  auto bytes = decode_base64(base64);
  if (!bytes) return fail(std::string(what) + " is not valid base64: " + bytes.error());
  return std::string(bytes.value().begin(), bytes.value().end());
}

Result<std::vector<std::uint8_t>> decode_line(std::string_view line, std::size_t size, std::string_view what) {
  auto bytes = decode_base64(line);
  if (!bytes) return fail(std::string(what) + " is not valid base64: " + bytes.error());
  // The exact size is what lets the callers copy fields from fixed offsets without bounds checks
  // of their own.
  if (bytes.value().size() != size)
    return fail(std::string(what) + " has " + std::to_string(bytes.value().size()) + " bytes, expected " +
                std::to_string(size));
  return bytes;
}

// Ed25519 hashes internally, so no digest is named and the message goes in whole with a single
// call. `signature` must point to 64 bytes. A failure to set up the key or context also answers
// false.
bool ed25519_verifies(const std::array<std::uint8_t, 32>& key, std::string_view message,
                      const std::uint8_t* signature) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // OpenSSL answers 1 for a match and zero or a negative number otherwise, so a plain truth test
  // would accept errors.
  return EVP_DigestVerify(ctx.get(), signature, kGlobalSignatureBytes,
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& keyId) {
  std::string text;
  // Two hex digits and the terminating zero.
  char digits[3];
  for (auto it = keyId.rbegin(); it != keyId.rend(); ++it) {  // stored little-endian
    std::snprintf(digits, sizeof digits, "%02X", *it);
    text += digits;
  }
  // Written as the minisign tool writes it in its comment lines: without leading zeros.
  const auto first = text.find_first_not_of('0');
  // The bytes 34 12 followed by six zeros become "0000000000001234" and then "1234". An id of
  // zeros only has no first digit to keep and gives "0".
  return first == std::string::npos ? "0" : text.substr(first);
}

Result<MinisignPublicKey> read_minisign_public_key(std::string_view fileBase64) {
  auto file = decode_text(fileBase64, "update public key");
  if (!file) return file.failure();
  const auto lines = lines_of(file.value());
  // The count is exact: one line break at the end is fine, but an extra blank line makes three
  // lines and is refused.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return fail("update public key is not a minisign public-key file");
  auto bytes = decode_line(lines[1], kKeyLineBytes, "update public key line");
  if (!bytes) return bytes.failure();
  const auto& b = bytes.value();
  if (b[0] != 'E' || b[1] != 'd') return fail("update public key is not an Ed25519 minisign key");
  MinisignPublicKey key;
  // The 42 bytes are two algorithm letters, the key id at offset 2 and the public key at offset
  // 10.
  std::copy_n(b.begin() + 2, 8, key.keyId.begin());
  std::copy_n(b.begin() + 10, 32, key.key.begin());
  return key;
}

Result<std::string> verify_minisign_signature(const MinisignPublicKey& key, std::string_view fileBase64) {
  auto file = decode_text(fileBase64, "update signature");
  if (!file) return file.failure();
  // The lines are views into `file`, so it has to stay alive until the trusted comment is copied
  // out at the end.
  const auto lines = lines_of(file.value());
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail("update signature is not a minisign signature file");
  auto signature = decode_line(lines[1], kSignatureLineBytes, "update signature line");
  if (!signature) return signature.failure();
  const auto& sig = signature.value();
  // "Ed" signs the file itself, "ED" its BLAKE2b-512 hash; both carry the same global signature.
  if (sig[0] != 'E' || (sig[1] != 'd' && sig[1] != 'D')) return fail("update signature uses an unknown algorithm");
  std::array<std::uint8_t, 8> keyId;
  std::copy_n(sig.begin() + 2, 8, keyId.begin());
  if (keyId != key.keyId)
    return fail("update signature was made by another key (" + key_id_text(keyId) + ", expected " +
                key_id_text(key.keyId) + ")");
  auto global = decode_line(lines[3], kGlobalSignatureBytes, "update global signature");
  if (!global) return global.failure();
  const std::string_view trusted = lines[2].substr(kTrusted.size());
  // Rebuilds the message the global signature covers: the 64 raw signature bytes from offset 10,
  // then the comment without its "trusted comment: " prefix. A comment of 20 characters gives 84
  // bytes. Including the prefix or a line end would make verification fail.
  std::string signedText(sig.begin() + 10, sig.end());
  signedText.append(trusted);
  if (!ed25519_verifies(key.key, signedText, global.value().data()))
    return fail("update signature does not verify: its trusted comment or signature was altered");
  return std::string(trusted);
}

}  // namespace orv::updater
