#pragma once
// Watches the Secret Service on the session bus without starting it. `changed` runs on the thread
// that started the watch (from its default main context) when a service comes up or another daemon
// takes its name, and at every signal the service sends (a collection created, deleted, locked or
// unlocked, an item stored or removed); what changed is the caller's to find out. Nothing is asked of
// the service, so the watch never prompts, and it costs nothing while the service is quiet.
#include <functional>
#include <memory>

namespace orv::keyring {

class SecretServiceWatch {
 public:
  // Null without a session bus.
  static std::unique_ptr<SecretServiceWatch> start(std::function<void()> changed);
  ~SecretServiceWatch();
  SecretServiceWatch(const SecretServiceWatch&) = delete;
  SecretServiceWatch& operator=(const SecretServiceWatch&) = delete;

 private:
  struct State;
  explicit SecretServiceWatch(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace orv::keyring
