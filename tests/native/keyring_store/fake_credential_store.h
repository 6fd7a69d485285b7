#pragma once
// A credential store for tests: each operation accepts, refuses or hangs (never answers until
// release_held()), with call counts and an in-memory table of entries by entry id.
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "keyring_store/credential_store.h"

namespace orv::keyring::testing {

enum class Behaviour { Accept, Refuse, Hang };

// A clock that moves only when the test moves it, for a store's time-outs and quiet whiles.
class ManualClock {
 public:
  StoreClock clock() {
    return [this] {
      std::lock_guard lock(mutex_);
      return now_;
    };
  }
  void advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }

 private:
  std::mutex mutex_;
  std::chrono::steady_clock::time_point now_{};
};

class FakeCredentialStore final : public CredentialStore {
 public:
  explicit FakeCredentialStore(std::chrono::milliseconds timeout = std::chrono::seconds(5),
                               std::chrono::milliseconds quietAfterTimeout = kStoreQuietAfterTimeout,
                               StoreClock clock = std::chrono::steady_clock::now)
      : CredentialStore(timeout, quietAfterTimeout, std::move(clock)) {}

  Behaviour reads = Behaviour::Accept;
  Behaviour writes = Behaviour::Accept;
  Behaviour removes = Behaviour::Accept;
  // The store's prompt: Accept makes the store usable (reads and writes accept from then on),
  // Refuse is the person declining it, Hang a prompt left open until release_held().
  Behaviour unlocks = Behaviour::Refuse;
  std::function<void()> onCall;  // runs at the start of every operation (a test may throw from it)

  std::map<std::string, std::string> entries;  // entry id -> secret (raw bytes)
  int readCalls = 0, writeCalls = 0, removeCalls = 0, unlockCalls = 0;

  // Completes every hung operation, as a store would after a late answer.
  void release_held() {
    std::vector<std::function<void()>> held;
    {
      std::lock_guard lock(mutex_);
      held.swap(held_);
    }
    for (auto& complete : held) complete();
  }

 protected:
  void read_impl(const StoreEntry& entry, std::function<void(StoreRead)> done) override {
    if (onCall) onCall();
    ++readCalls;
    check_target(entry);
    run(
        reads,
        [this, entry, done] {
          const auto it = entries.find(entry.user);
          done(it == entries.end() ? StoreRead{StoreStatus::NotFound, {}} : StoreRead{StoreStatus::Done, it->second});
        },
        [done] {
          done(StoreRead{StoreStatus::Failed, {}});
        });
  }

  void write_impl(const StoreEntry& entry, const std::string& secret, std::function<void(StoreStatus)> done) override {
    if (onCall) onCall();
    ++writeCalls;
    check_target(entry);
    run(
        writes,
        [this, entry, secret, done] {
          entries[entry.user] = secret;
          done(StoreStatus::Done);
        },
        [done] { done(StoreStatus::Failed); });
  }

  void remove_impl(const StoreEntry& entry, std::function<void(StoreStatus)> done) override {
    if (onCall) onCall();
    ++removeCalls;
    check_target(entry);
    run(
        removes, [this, entry, done] { done(entries.erase(entry.user) ? StoreStatus::Done : StoreStatus::NotFound); },
        [done] { done(StoreStatus::Failed); });
  }

  void unlock_impl(std::function<void(StoreStatus)> done) override {
    ++unlockCalls;
    run(
        unlocks,
        [this, done] {
          reads = writes = removes = Behaviour::Accept;
          done(StoreStatus::Done);
        },
        [done] { done(StoreStatus::Failed); });
  }

 private:
  static void check_target(const StoreEntry& entry) {
    if (entry.target != entry.user + ".com.tavimor.desktop") throw std::logic_error("bad target " + entry.target);
  }

  void run(Behaviour behaviour, std::function<void()> accept, std::function<void()> refuse) {
    switch (behaviour) {
      case Behaviour::Accept: accept(); break;
      case Behaviour::Refuse: refuse(); break;
      case Behaviour::Hang: {
        std::lock_guard lock(mutex_);
        held_.push_back(refuse);
        break;
      }
    }
  }

  std::mutex mutex_;
  std::vector<std::function<void()>> held_;
};

}  // namespace orv::keyring::testing
