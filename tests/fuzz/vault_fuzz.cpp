// vault.enc as found on disk: the decoder under a fixed key, the plaintext reader on its own, and a
// sealed plaintext that must open to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keyring_store/vault_cipher.h"
#include "keyring_store/vault_map.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orv::keyring;
  static const VaultKey kKey = derive_vault_key(std::string(kKeyFileBytes, '\x2a'), "/fuzz/vault");
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto plain = open_vault(kKey, input); plain) (void)parse_vault_map(plain.value());
  if (auto map = parse_vault_map(input); map) {
    auto reread = parse_vault_map(write_vault_map(map.value()));
    if (!reread || reread.value() != map.value()) __builtin_trap();
  }
  const std::vector<std::uint8_t> nonce(kNonceBytes, 7);
  auto sealed = seal_vault(kKey, input, nonce);
  if (!sealed) return 0;
  auto opened = open_vault(kKey, sealed.value());
  if (!opened || opened.value() != input) __builtin_trap();
  return 0;
}
