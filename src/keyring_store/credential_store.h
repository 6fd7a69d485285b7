#pragma once
// The operating system's credential store as the vault sees it: read, write and delete one
// entry, each ending as done, not found or failed. The front checks the size limit before the
// store is asked, and waits for the platform at most `timeout`: a store that prompts, hangs or
// is locked counts as a failure, so the caller's thread is never held for long. A call that took
// the whole time-out makes the store unavailable for `quietAfterTimeout` (45 s unless told
// otherwise): meanwhile every call fails at once, and the vault file takes over. A call that
// answers for real after its wait ends that while at once, and so does a sign of life from the
// store (`wake`: its service came up, a collection was created or unlocked), so a keyring that
// comes up late is used at once.
//
// Reads, writes and removes never prompt the person: a store that would (a locked or missing
// keyring) fails them at once. Only `unlock` opens the store's own prompt, when the person asks for
// it, and waits for their answer; while that prompt is open, a second ask waits for the same one.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orv::keyring {

inline constexpr std::string_view kStoreServiceName = "com.tavimor.desktop";
// The longest secret the store takes, counted as UTF-16 bytes.
inline constexpr std::size_t kLongestStoreSecretUtf16Bytes = 2560;
inline constexpr std::chrono::milliseconds kStoreQuietAfterTimeout{45 * 1000};

// What the store reads the time from: the steady clock, or a test's own.
using StoreClock = std::function<std::chrono::steady_clock::time_point()>;

enum class StoreStatus { Done, NotFound, Failed };

struct StoreRead {
  StoreStatus status = StoreStatus::Failed;
  std::string secret;  // when Done
};

// One credential: target name "<id>.com.tavimor.desktop", user name the entry id.
struct StoreEntry {
  std::string target;
  std::string user;
  static StoreEntry for_id(std::string_view entryId);
};

class CredentialStore {
 public:
  virtual ~CredentialStore();
  CredentialStore(const CredentialStore&) = delete;
  CredentialStore& operator=(const CredentialStore&) = delete;

  // A secret that is not valid UTF-8 counts as a failure.
  StoreRead read(std::string_view entryId);
  // A secret over the size limit is refused before the store is asked.
  StoreStatus write(std::string_view entryId, std::string_view secret);
  StoreStatus remove(std::string_view entryId);

  std::chrono::milliseconds timeout() const { return timeout_; }

  // Prompts (create or unlock the keyring) and waits up to `patience` for the person; answers
  // whether the store is usable now.
  bool unlock(std::chrono::milliseconds patience);
  // Whether the person declined the last prompt.
  bool unlock_declined() const;
  // The store showed a sign of life: the next call asks it again, even within the quiet while.
  void wake();

 protected:
  explicit CredentialStore(std::chrono::milliseconds timeout,
                           std::chrono::milliseconds quietAfterTimeout = kStoreQuietAfterTimeout,
                           StoreClock clock = std::chrono::steady_clock::now);

  // Each starts the operation and reports it through `done` exactly once, from any thread,
  // possibly after the front stopped waiting. An implementation gives up on its own once
  // `timeout()` has passed (cancelling a prompt, for instance).
  virtual void read_impl(const StoreEntry& entry, std::function<void(StoreRead)> done) = 0;
  virtual void write_impl(const StoreEntry& entry, const std::string& secret,
                          std::function<void(StoreStatus)> done) = 0;
  virtual void remove_impl(const StoreEntry& entry, std::function<void(StoreStatus)> done) = 0;
  // Prompts the person to make the store usable; Done once it is. Without a prompt of its own, a
  // store answers Failed.
  virtual void unlock_impl(std::function<void(StoreStatus)> done);

 private:
  struct Shared;
  // Opens the store's prompt without waiting for the answer, unless one is open.
  void offer_unlock();
  template <class T>
  T await(T onTimeout, const std::function<void(std::function<void(T)>)>& start);

  std::chrono::milliseconds timeout_;
  std::chrono::milliseconds quietAfterTimeout_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace orv::keyring
