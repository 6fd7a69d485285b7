/*
 * Turns a service and key into a call on the vault. The folder is looked up afresh on each call,
 * and a failed lookup is returned before the vault or store is touched; otherwise the vault's own
 * result goes back unchanged.
 */
#include "keyring_store/keyring_commands.h"

#include "keyring_store/entry_id.h"

namespace orv::keyring {

// The vault is held by reference and must outlive this object.
KeyringCommands::KeyringCommands(CredentialVault& vault, FolderLookup configFolder)
    : vault_(vault), configFolder_(std::move(configFolder)) {}

Result<std::optional<std::string>> KeyringCommands::keyring_get(const std::string& service,
                                                                const std::string& key) const {
  auto folder = configFolder_();
  if (!folder) return folder.failure();
  return vault_.vault_get(folder.value(), credential_entry_id(service, key));
}

Result<void> KeyringCommands::keyring_set(const std::string& service, const std::string& key,
                                          const std::string& value) const {
  auto folder = configFolder_();
  if (!folder) return folder.failure();
  // An empty string is still a value here, so it is stored and does not delete the entry.
  return vault_.vault_put(folder.value(), credential_entry_id(service, key), value);
}

Result<void> KeyringCommands::keyring_delete(const std::string& service, const std::string& key) const {
  auto folder = configFolder_();
  if (!folder) return folder.failure();
  // No value means delete; if the store refuses, a mark under this id makes later reads find
  // nothing.
  return vault_.vault_put(folder.value(), credential_entry_id(service, key), std::nullopt);
}

Result<bool> KeyringCommands::keyring_key_on_disk() const {
  auto folder = configFolder_();
  if (!folder) return folder.failure();
  return vault_.vault_key_on_disk(folder.value());
}

Result<bool> KeyringCommands::keyring_unlock(std::chrono::milliseconds patience) const {
  auto folder = configFolder_();
  if (!folder) return folder.failure();
  return vault_.vault_key_into_store(folder.value(), patience);
}

}  // namespace orv::keyring
