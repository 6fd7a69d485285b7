#pragma once
// The Secret Service (libsecret) as the vault's credential store. Every call runs asynchronously
// on the store's own thread and main context, so it needs no main loop of the caller; after the
// time-out the call is cancelled and counts as a failure. Reads, writes and removes never prompt:
// they use the default collection only while it exists and is unlocked, and a locked entry counts
// as a failure ("not now"). Only `unlock_impl` prompts, to create or unlock the default collection.
#include <chrono>
#include <memory>

#include "keyring_store/credential_store.h"

namespace orv::keyring {

inline constexpr std::chrono::milliseconds kDefaultStoreTimeout{2500};

class LibsecretStore final : public CredentialStore {
 public:
  explicit LibsecretStore(std::chrono::milliseconds timeout = kDefaultStoreTimeout);
  ~LibsecretStore() override;

 protected:
  void read_impl(const StoreEntry& entry, std::function<void(StoreRead)> done) override;
  void write_impl(const StoreEntry& entry, const std::string& secret, std::function<void(StoreStatus)> done) override;
  void remove_impl(const StoreEntry& entry, std::function<void(StoreStatus)> done) override;
  void unlock_impl(std::function<void(StoreStatus)> done) override;

 private:
  struct Worker;
  std::unique_ptr<Worker> worker_;
};

}  // namespace orv::keyring
