#pragma once
// A tray host for the GUI tests: owns org.kde.StatusNotifierWatcher on the session bus and notes
// the items that register, so the tray's title can be read back over D-Bus.
#include <gio/gio.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace orv::testing {

class FakeTrayHost {
 public:
  // `refusedRegistrations`: how many of the first item registrations are answered with an error, which
  // leaves the item unregistered as when the indicator library misses its own start.
  explicit FakeTrayHost(int refusedRegistrations = 0);
  ~FakeTrayHost();
  bool owns_name() const { return owned_; }
  // The registered item's Title property, once an item registered.
  std::optional<std::string> item_title();
  // Clicks the item's menu entry with this label, as a tray would; false when there is none.
  bool click(const std::string& label);

 private:
  static void on_method(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                               gpointer self);

  GVariant* item_property(const char* name);
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint registration_ = 0;
  bool owned_ = false;
  int refusedRegistrations_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::string itemSender_, itemPath_;
};

}  // namespace orv::testing
