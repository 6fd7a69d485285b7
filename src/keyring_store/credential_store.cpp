#include "keyring_store/credential_store.h"

#include <condition_variable>
#include <mutex>
#include <optional>

#include "common/utf8.h"

namespace orv::keyring {

using Clock = std::chrono::steady_clock;

namespace {

// How many calls may be out past their wait before the store is no longer asked at all.
constexpr int kMostAbandoned = 4;

bool is_answer(const StoreRead& read) { return read.status != StoreStatus::Failed; }
bool is_answer(StoreStatus status) { return status != StoreStatus::Failed; }

}  // namespace

// Calls that outlived their wait, and the end of the quiet while after the last time-out. During the
// quiet while the store is taken as unresponsive (a prompt is open, the service hangs, it has not
// come up yet) and calls fail at once instead of waiting again; after it the store is asked again,
// even with calls still out, unless `kMostAbandoned` of them are. A late answer that is a real one
// (found or not) shows the store is back and ends the quiet while.
// `prompt`: whether a prompt is open and how the last one ended.
struct CredentialStore::Shared {
  explicit Shared(StoreClock c) : clock(std::move(c)) {}
  const StoreClock clock;
  std::mutex mutex;
  int abandoned = 0;
  Clock::time_point quietUntil{};
  enum class Prompt { None, Open, Granted, Declined } prompt = Prompt::None;
  std::condition_variable promptAnswered;
};

StoreEntry StoreEntry::for_id(std::string_view entryId) {
  return StoreEntry{std::string(entryId) + "." + std::string(kStoreServiceName), std::string(entryId)};
}

CredentialStore::CredentialStore(std::chrono::milliseconds timeout, std::chrono::milliseconds quietAfterTimeout,
                                 StoreClock clock)
    : timeout_(timeout), quietAfterTimeout_(quietAfterTimeout), shared_(std::make_shared<Shared>(std::move(clock))) {}

CredentialStore::~CredentialStore() = default;

template <class T>
T CredentialStore::await(T onTimeout, const std::function<void(std::function<void(T)>)>& start) {
  struct Waiter {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> outcome;
    bool abandoned = false;
  };
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->abandoned >= kMostAbandoned || shared_->clock() < shared_->quietUntil) return onTimeout;
  }
  const auto started = shared_->clock();
  auto waiter = std::make_shared<Waiter>();
  std::weak_ptr<Shared> shared = shared_;
  start([waiter, shared](T outcome) {
    std::lock_guard lock(waiter->mutex);
    if (waiter->outcome) return;  // reported twice: keep the first
    if (waiter->abandoned) {
      if (auto s = shared.lock()) {
        std::lock_guard sharedLock(s->mutex);
        --s->abandoned;
        if (is_answer(outcome)) s->quietUntil = s->clock();
      }
    }
    waiter->outcome = std::move(outcome);
    waiter->ready.notify_all();
  });
  std::unique_lock lock(waiter->mutex);
  const bool answered = waiter->ready.wait_for(lock, timeout_, [&] { return waiter->outcome.has_value(); });
  // An answer that came only with the time-out (the platform cancelling itself) counts as one.
  const bool timedOut = !answered || shared_->clock() - started >= timeout_;
  std::lock_guard sharedLock(shared_->mutex);
  if (timedOut) shared_->quietUntil = shared_->clock() + quietAfterTimeout_;
  if (answered) return std::move(*waiter->outcome);
  waiter->abandoned = true;
  ++shared_->abandoned;
  return onTimeout;
}

StoreRead CredentialStore::read(std::string_view entryId) {
  const StoreEntry entry = StoreEntry::for_id(entryId);
  StoreRead got =
      await<StoreRead>(StoreRead{}, [&](std::function<void(StoreRead)> done) { read_impl(entry, std::move(done)); });
  if (got.status == StoreStatus::Done && !is_valid_utf8(got.secret)) return StoreRead{};
  if (got.status != StoreStatus::Done) got.secret.clear();
  return got;
}

StoreStatus CredentialStore::write(std::string_view entryId, std::string_view secret) {
  if (utf16_length(secret) * 2 > kLongestStoreSecretUtf16Bytes) return StoreStatus::Failed;
  const StoreEntry entry = StoreEntry::for_id(entryId);
  const std::string value(secret);
  return await<StoreStatus>(StoreStatus::Failed,
                            [&](std::function<void(StoreStatus)> done) { write_impl(entry, value, std::move(done)); });
}

StoreStatus CredentialStore::remove(std::string_view entryId) {
  const StoreEntry entry = StoreEntry::for_id(entryId);
  return await<StoreStatus>(StoreStatus::Failed,
                            [&](std::function<void(StoreStatus)> done) { remove_impl(entry, std::move(done)); });
}

void CredentialStore::unlock_impl(std::function<void(StoreStatus)> done) { done(StoreStatus::Failed); }

void CredentialStore::offer_unlock() {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->prompt != Shared::Prompt::None) return;
    shared_->prompt = Shared::Prompt::Open;
  }
  std::weak_ptr<Shared> shared = shared_;
  unlock_impl([shared](StoreStatus status) {
    auto s = shared.lock();
    if (!s) return;
    std::lock_guard lock(s->mutex);
    s->prompt = status == StoreStatus::Done ? Shared::Prompt::Granted : Shared::Prompt::Declined;
    if (status == StoreStatus::Done) s->quietUntil = s->clock();
    s->promptAnswered.notify_all();
  });
}

bool CredentialStore::unlock(std::chrono::milliseconds patience) {
  std::unique_lock lock(shared_->mutex);
  // A prompt that is already open (an earlier ask's) is the one the person answers.
  if (shared_->prompt != Shared::Prompt::Open) {
    shared_->prompt = Shared::Prompt::None;
    lock.unlock();
    offer_unlock();
    lock.lock();
  }
  shared_->promptAnswered.wait_for(lock, patience, [&] { return shared_->prompt != Shared::Prompt::Open; });
  return shared_->prompt == Shared::Prompt::Granted;
}

bool CredentialStore::unlock_declined() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->prompt == Shared::Prompt::Declined;
}

void CredentialStore::wake() {
  std::lock_guard lock(shared_->mutex);
  shared_->quietUntil = shared_->clock();
}

}  // namespace orv::keyring
