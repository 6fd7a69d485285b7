#pragma once
// A Secret Service that never answers: owns org.freedesktop.secrets on the session bus and drops
// every method call that reaches it, counting them. Callers wait until their own time-out.
#include <gio/gio.h>

#include <atomic>

namespace orv::testing {

class SilentSecretService {
 public:
  SilentSecretService();
  ~SilentSecretService();
  SilentSecretService(const SilentSecretService&) = delete;
  SilentSecretService& operator=(const SilentSecretService&) = delete;

  bool owns_name() const { return owned_; }
  // Method calls received (and dropped) so far.
  int calls() const { return calls_.load(); }

 private:
  static GDBusMessage* swallow(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self);

  GDBusConnection* bus_ = nullptr;
  guint filter_ = 0;
  bool owned_ = false;
  std::atomic<int> calls_{0};
};

}  // namespace orv::testing
