#pragma once
// Bodies of keyring_get, keyring_set, keyring_delete, keyring_key_on_disk and keyring_unlock. Each resolves the
// configuration folder (the vault folder) and the entry id before the vault's lock is taken.
#include <optional>
#include <string>

#include "common/folder_lookup.h"
#include "common/result.h"
#include "keyring_store/credential_vault.h"

namespace orv::keyring {

class KeyringCommands {
 public:
  KeyringCommands(CredentialVault& vault, FolderLookup configFolder);

  Result<std::optional<std::string>> keyring_get(const std::string& service, const std::string& key) const;
  Result<void> keyring_set(const std::string& service, const std::string& key, const std::string& value) const;
  Result<void> keyring_delete(const std::string& service, const std::string& key) const;
  // CredentialVault::vault_key_on_disk for the configuration folder.
  Result<bool> keyring_key_on_disk() const;
  // CredentialVault::vault_key_into_store for the configuration folder, waiting `patience` at most.
  Result<bool> keyring_unlock(std::chrono::milliseconds patience) const;

 private:
  CredentialVault& vault_;
  FolderLookup configFolder_;
};

}  // namespace orv::keyring
