/*
 * Derives the vault key, then seals and opens the vault bytes with it. The sealed layout is nonce,
 * ciphertext, tag, and `open_vault` cuts the file at the same offsets that `seal_vault` writes.
 * The functions share no state: the caller passes the same key to both and a new `random_bytes`
 * nonce to each seal, since GCM loses its protection when a nonce repeats under one key.
 */
#include "keyring_store/vault_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace orv::keyring {
namespace {

// The fixed 14-byte key-derivation label, assembled from its pieces when it is needed.
std::string kdf_label() {
  std::string label = "orv";
  label += "-vault";
  label += "-kdf1";
  return label;
}

// Frees the context on every return path, the early failures included.
struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

// The folder path is part of the hash, so a vault moved to another folder gets a different key and
// no longer opens. Changing the label or the order of the parts has the same effect on existing
// vaults.
VaultKey derive_vault_key(std::string_view keyFile, std::string_view folderPath) {
  std::string material = kdf_label();
  material.append(keyFile);
  material.append(folderPath);
  VaultKey key{};
  unsigned int length = 0;
  EVP_Digest(material.data(), material.size(), key.data(), &length, EVP_sha256(), nullptr);
  // The buffer holds the raw key bytes, so it is wiped before its memory is released.
  OPENSSL_cleanse(material.data(), material.size());
  return key;
}

std::vector<std::uint8_t> random_bytes(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
  // continues from `filled`.
  while (filled < count) {
    const ssize_t n = getrandom(out.data() + filled, count - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::abort();
    filled += static_cast<std::size_t>(n);
  }
  return out;
}

Result<std::string> seal_vault(const VaultKey& key, std::string_view plaintext,
                               const std::vector<std::uint8_t>& nonce) {
  static const Failure kFailed{"vault encryption failed"};
  if (plaintext.size() > kLongestPlaintext || nonce.size() != kNonceBytes) return kFailed;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1) {
    return kFailed;
  }
  std::string out(kNonceBytes + plaintext.size() + kTagBytes, '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  std::copy(nonce.begin(), nonce.end(), dst);
  std::size_t written = 0;
  // EVP lengths are int: feed large texts in pieces.
  constexpr std::size_t kPiece = 1 << 30;
  // A text of 2.5 GiB goes through as pieces of 1, 1 and 0.5 GiB; an empty one skips the loop and
  // yields just nonce and tag, 28 bytes.
  for (std::size_t at = 0; at < plaintext.size(); at += kPiece) {
    const std::size_t piece = std::min(kPiece, plaintext.size() - at);
    int n = 0;
    if (EVP_EncryptUpdate(ctx.get(), dst + kNonceBytes + written, &n, bytes_of(plaintext) + at,
                          static_cast<int>(piece)) != 1) {
      return kFailed;
    }
    written += static_cast<std::size_t>(n);
  }
  int n = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), dst + kNonceBytes + written, &n) != 1) return kFailed;
  written += static_cast<std::size_t>(n);
  if (written != plaintext.size()) return kFailed;
  // The tag exists only after the final call.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, dst + kNonceBytes + written) != 1) {
    return kFailed;
  }
  return out;
}

Result<std::string> open_vault(const VaultKey& key, std::string_view file) {
  static const Failure kFailed{"vault authentication failed"};
  if (file.size() < kShortestVaultFile) return fail("invalid vault");
  const std::string_view nonce = file.substr(0, kNonceBytes);
  // For a 100-byte file: nonce 0 to 11, ciphertext 12 to 83 (100 - 28 = 72 bytes), tag 84 to 99.
  const std::string_view sealed = file.substr(kNonceBytes, file.size() - kShortestVaultFile);
  std::string tag(file.substr(file.size() - kTagBytes));
  if (sealed.size() > kLongestCiphertext) return kFailed;

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes_of(nonce)) != 1) {
    return kFailed;
  }
  // Decrypted bytes stay unverified until the final call succeeds, so no failure path returns
  // them.
  std::string plain(sealed.size(), '\0');
  auto* dst = reinterpret_cast<unsigned char*>(plain.data());
  std::size_t written = 0;
  constexpr std::size_t kPiece = 1 << 30;
  for (std::size_t at = 0; at < sealed.size(); at += kPiece) {
    const std::size_t piece = std::min(kPiece, sealed.size() - at);
    int n = 0;
    if (EVP_DecryptUpdate(ctx.get(), dst + written, &n, bytes_of(sealed) + at, static_cast<int>(piece)) != 1) {
      return kFailed;
    }
    written += static_cast<std::size_t>(n);
  }
  // The expected tag must be set before the final call, which checks it.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1) return kFailed;
  int n = 0;
  // The tag is compared in constant time inside OpenSSL.
  if (EVP_DecryptFinal_ex(ctx.get(), dst + written, &n) != 1) return kFailed;
  plain.resize(written + static_cast<std::size_t>(n));
  return plain;
}

}  // namespace orv::keyring
