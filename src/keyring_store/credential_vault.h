#pragma once
// CredentialVault: secrets in two layers. The credential store is asked first on every write and
// delete; what it refuses goes into vault.enc (a secret, or a deletion mark), which then
// overrides the store on reads. One process-wide lock serialises every operation.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.h"
#include "keyring_store/credential_store.h"

namespace orv::keyring {

// Not re-entrant. An operation that ends by an exception while holding it breaks it for the rest
// of the process: later operations fail at once with "poisoned lock: another task failed inside".
class VaultLock {
 public:
  static VaultLock& process();

  template <class Fn>
  auto run(Fn&& fn) -> decltype(fn()) {
    std::lock_guard hold(mutex_);
    if (broken_) return fail("poisoned lock: another task failed inside");
    try {
      return fn();
    } catch (...) {
      broken_ = true;
      throw;
    }
  }

 private:
  std::mutex mutex_;
  bool broken_ = false;
};

class CredentialVault {
 public:
  explicit CredentialVault(CredentialStore& store, VaultLock& lock = VaultLock::process());

  // The secret, nothing (absent or marked deleted), or the vault file's failure. Store failures
  // read as nothing and are never reported.
  Result<std::optional<std::string>> vault_get(const std::filesystem::path& folder, const std::string& id);

  // Sets (with a value) or deletes (without). A store refusal is absorbed by the vault file;
  // only a failure of the vault file itself is reported.
  Result<void> vault_put(const std::filesystem::path& folder, const std::string& id,
                         const std::optional<std::string>& value);

  // Whether the vault's key still lies on disk (vault.key) rather than in the store, after moving it
  // into the store if the store takes it now. It never prompts: a prompt would take the keys the
  // person types into the window.
  Result<bool> vault_key_on_disk(const std::filesystem::path& folder);

  // The person asked to use the store: prompts (also after a declined prompt), waits up to
  // `patience` for the answer, then moves the key as vault_key_on_disk does and answers the same.
  Result<bool> vault_key_into_store(const std::filesystem::path& folder, std::chrono::milliseconds patience);

  // The store showed a sign of life (its service came up, a collection was created, unlocked or
  // changed): it is asked again at once, even within its quiet while after a time-out, and the key
  // moves as vault_key_on_disk moves it. Never prompts.
  Result<bool> vault_store_changed(const std::filesystem::path& folder);

  // After every operation, tells `listener` whether vault.key lies in the operation's folder when
  // that differs from what it told last (the first operation always tells). It runs on the
  // operation's thread under the vault's lock: it hands the news on and never waits.
  void on_key_place(std::function<void(bool onDisk)> listener);

 private:
  // Runs `operation` under the lock, then tells where the key lies in `folder`.
  template <class Operation>
  auto locked(const std::filesystem::path& folder, Operation&& operation) -> decltype(operation());

  CredentialStore& store_;
  VaultLock& lock_;
  std::function<void(bool)> keyPlaceListener_;  // under the lock, as is the place told last
  std::optional<bool> toldOnDisk_;
};

inline constexpr const char* kProbeService = "diagnostic";
inline constexpr const char* kProbeValue = "probe";

// The self-test's round trip: store "probe" under a random key of the service "diagnostic", read
// it back, delete it and read again. Leaves no store entry behind; with a working store it
// creates no file in the folder. Fails with the vault's text or "credential roundtrip failed".
Result<void> probe_credential_round_trip(const std::filesystem::path& folder, CredentialVault& vault);

}  // namespace orv::keyring
