#pragma once
// vault.enc in the vault folder and its wrapping key. Given the credential store, the key is kept
// there (entry kVaultKeyEntry, 64 hex digits) and no key file is written; a vault.key left from
// before is still read and then moved into the store. Without a store, or while the store refuses a
// new key, the key goes to vault.key beside the vault, which only obscures it from a reader of the
// folder. While the store does not answer and vault.enc exists without vault.key, nothing is
// created: the vault fails with kKeyUnavailableText rather than be sealed anew.
//
// vault.key and vault.enc in the vault folder. Every file is opened relative to the folder,
// without following a symbolic link, and created with mode 0600; the folder is kept at 0700.
// vault.enc is replaced atomically (unnamed temporary file, fsync, a short-lived name, rename),
// vault.key is created once and never replaced. Loading removes the ".tmp…" files that a process
// killed while saving left behind, so no older sealed copy of the vault outlives the next open.
#include <filesystem>

#include "common/result.h"
#include "keyring_store/credential_store.h"
#include "keyring_store/vault_cipher.h"
#include "keyring_store/vault_map.h"

namespace orv::keyring {

inline constexpr const char* kVaultFileName = "vault.enc";
inline constexpr const char* kKeyFileName = "vault.key";
// The store entry of the wrapping key; never an entry id (those are 64 hex digits).
inline constexpr const char* kVaultKeyEntry = "vault-key";
inline constexpr const char* kKeyUnavailableText = "vault key unavailable: the credential store did not answer";

// The key from vault.key, creating the file with fresh random bytes when there is none.
// Fails with "invalid vault key" for a key file of another length, else with the system's text.
Result<VaultKey> load_vault_key(const std::filesystem::path& folder, CredentialStore* keyStore = nullptr);

// The map held by vault.enc; an empty map when the file or the folder does not exist.
// Fails with "invalid vault", "vault authentication failed", the key's texts, the JSON
// reader's text or the system's text.
Result<VaultMap> load_vault(const std::filesystem::path& folder, CredentialStore* keyStore = nullptr);

// Moves vault.key into the store once the store takes the key and gives it back, removing the file,
// and answers whether a vault.key is still in `folder` (false when there is no folder). Every load
// and save does the same on the way; this is for asking again while no secret is read or written.
// Fails with "invalid vault key" for a key file of another length, else with the system's text.
Result<bool> settle_vault_key_file(const std::filesystem::path& folder, CredentialStore& keyStore);

// Whether a vault.key lies in `folder` (false when there is no folder or it cannot be read).
bool key_file_in(const std::filesystem::path& folder);

// Encrypts the map under a fresh nonce and puts it in place of vault.enc. On any failure the
// previous vault.enc stays as it was and no temporary file is left behind.
Result<void> save_vault(const std::filesystem::path& folder, const VaultMap& map, CredentialStore* keyStore = nullptr);

}  // namespace orv::keyring
