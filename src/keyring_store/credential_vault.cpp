/*
 * Combines the credential store with a vault file kept per folder. Each operation on a folder
 * passes through `locked`, which holds the lock over loading the map, asking the store and saving,
 * then tells the listener if the key file has moved. Since a map entry beats the store on reads, a
 * put the store accepts must also drop the entry for that id, or the old value would keep coming
 * back.
 */
#include "keyring_store/credential_vault.h"

#include <cstring>

#include "keyring_store/entry_id.h"
#include "keyring_store/vault_files.h"

namespace orv::keyring {

VaultLock& VaultLock::process() {
  static VaultLock lock;
  return lock;
}

CredentialVault::CredentialVault(CredentialStore& store, VaultLock& lock) : store_(store), lock_(lock) {}

template <class Operation>
auto CredentialVault::locked(const std::filesystem::path& folder, Operation&& operation) -> decltype(operation()) {
  return lock_.run([&] {
    auto outcome = operation();
    if (keyPlaceListener_) {
      const bool onDisk = key_file_in(folder);
      // An empty `toldOnDisk_` differs from both true and false, so the first operation after a
      // listener is set tells it.
      if (toldOnDisk_ != onDisk) {
        toldOnDisk_ = onDisk;
        keyPlaceListener_(onDisk);
      }
    }
    return outcome;
  });
}

void CredentialVault::on_key_place(std::function<void(bool onDisk)> listener) {
  (void)lock_.run([&]() -> Result<void> {
    keyPlaceListener_ = std::move(listener);
    toldOnDisk_.reset();
    return {};
  });
}

Result<std::optional<std::string>> CredentialVault::vault_get(const std::filesystem::path& folder,
                                                              const std::string& id) {
  return locked(folder, [&]() -> Result<std::optional<std::string>> {
    auto map = load_vault(folder, &store_);
    if (!map) return map.failure();
    // A deletion mark is found here too and returns as an empty optional, so a secret the store
    // still holds stays hidden.
    if (const auto it = map.value().find(id); it != map.value().end()) return it->second;
    StoreRead read = store_.read(id);
    if (read.status != StoreStatus::Done) return std::optional<std::string>();
    return std::optional<std::string>(std::move(read.secret));
  });
}

Result<void> CredentialVault::vault_put(const std::filesystem::path& folder, const std::string& id,
                                        const std::optional<std::string>& value) {
  return locked(folder, [&]() -> Result<void> {
    auto loaded = load_vault(folder, &store_);
    if (!loaded) return loaded.failure();
    VaultMap& map = loaded.value();
    const StoreStatus status = value ? store_.write(id, *value) : store_.remove(id);
    // Removing what the store never had reaches the wanted state, so NotFound counts as success,
    // but only for a removal.
    const bool storeHasIt = status == StoreStatus::Done || (!value && status == StoreStatus::NotFound);
    if (storeHasIt) {
      // With nothing to erase the file is already right, and no save is made.
      if (map.erase(id) == 0) return {};
      return save_vault(folder, map, &store_);
    }
    // The store refused: the vault file takes the entry.
    map[id] = value;
    return save_vault(folder, map, &store_);
  });
}

Result<bool> CredentialVault::vault_key_on_disk(const std::filesystem::path& folder) {
  return locked(folder, [&] { return settle_vault_key_file(folder, store_); });
}

Result<bool> CredentialVault::vault_key_into_store(const std::filesystem::path& folder,
                                                   std::chrono::milliseconds patience) {
  // The answer is not used: the key is settled either way, and that result is what the caller
  // gets.
  store_.unlock(patience);  // not under the lock: the person may take their time
  return locked(folder, [&] { return settle_vault_key_file(folder, store_); });
}

Result<bool> CredentialVault::vault_store_changed(const std::filesystem::path& folder) {
  // Must come before settling: during the quiet while, store calls fail at once without reaching
  // the platform.
  store_.wake();
  return locked(folder, [&] { return settle_vault_key_file(folder, store_); });
}

Result<void> probe_credential_round_trip(const std::filesystem::path& folder, CredentialVault& vault) {
  const auto bytes = random_bytes(8);
  std::uint64_t number = 0;
  std::memcpy(&number, bytes.data(), sizeof number);
  const std::string id = credential_entry_id(kProbeService, std::to_string(number));

  if (auto put = vault.vault_put(folder, id, std::string(kProbeValue)); !put) return put;
  auto first = vault.vault_get(folder, id);
  // Deletes before judging the first read, so a failed or wrong read does not leave the probe
  // entry behind.
  if (auto removed = vault.vault_put(folder, id, std::nullopt); !removed) return removed;
  if (!first) return first.failure();
  if (first.value() != std::optional<std::string>(kProbeValue)) return fail("credential roundtrip failed");
  auto second = vault.vault_get(folder, id);
  if (!second) return second.failure();
  if (second.value()) return fail("credential roundtrip failed");
  return {};
}

}  // namespace orv::keyring
