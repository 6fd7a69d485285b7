// Notifications through libnotify on a private session bus. Suite Libnotify runs under
// with-session.sh with a notification server of the test's own; NoNotificationServer under a bus
// that offers none.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "notify/libnotify_notifier.h"

namespace orv::notify {
namespace {

// GDBus uses this description to route calls and check their argument types, so the arguments of
// Notify must match the format string with which on_call unpacks them.
constexpr const char* kInterface = R"(<node>
  <interface name='org.freedesktop.Notifications'>
    <method name='GetCapabilities'><arg type='as' direction='out'/></method>
    <method name='Notify'>
      <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>
      <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>
      <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>
    </method>
    <method name='CloseNotification'><arg type='u' direction='in'/></method>
    <method name='GetServerInformation'>
      <arg type='s' direction='out'/><arg type='s' direction='out'/><arg type='s' direction='out'/>
      <arg type='s' direction='out'/>
    </method>
  </interface>
</node>)";

// One Notify call, copied out of the message. Hints of other types than string are left out.
struct Received {
  std::string appName, summary, body;
  std::map<std::string, std::string> stringHints;
};

// Owns org.freedesktop.Notifications from its own thread and records every Notify call.
class FakeNotificationServer {
 public:
  // Returns only once the name is owned or has failed, so a test can notify straight away. By then
  // run() has also set context_ and loop_, which the destructor needs.
  FakeNotificationServer() {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return owned_ || failed_; });
  }
  ~FakeNotificationServer() {
    // Hands the quit to the server's own context, then joins, so the thread has ended before the
    // members it uses are destroyed.
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }
  bool ready() const { return owned_; }
  // Gives out a copy made under the lock, because the server thread may still be adding entries.
  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void run() {
    context_ = g_main_context_new();
    // Has to come before the registration and the name request below: GDBus delivers their
    // callbacks to the context that is the thread's default at the time of the call.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeNotificationServer::on_call, nullptr, nullptr, {}};
    if (bus) {
      // The object is registered before the name is requested, so a caller that sees the name
      // already finds the methods behind it.
      g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      // The second callback runs when the name is lost or could not be obtained at all, so one of
      // the two ends the constructor's wait.
      g_bus_own_name_on_connection(
          bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeNotificationServer*>(self)->mark(true); },
          [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<FakeNotificationServer*>(self)->mark(false);
          },
          this, nullptr);
    } else {
      // Without a bus no callback would come, and the constructor would wait forever.
      mark(false);
    }
    g_main_loop_run(loop_);
    g_dbus_node_info_unref(node);
    if (bus) g_object_unref(bus);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // Sets the flag under the lock that the constructor's wait holds while testing it, so the
  // wake-up cannot be missed.
  void mark(bool owned) {
    std::lock_guard lock(mutex_);
    (owned ? owned_ : failed_) = true;
    changed_.notify_all();
  }

  // Runs on the server thread. The interface declares four methods, so after the three names
  // tested here the last branch can only be Notify.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeNotificationServer*>(data);
    const std::string name = method;
    if (name == "GetCapabilities") {
      const gchar* caps[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "orv", "1", "1.2"));
    } else if (name == "CloseNotification") {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
      guint32 replaces = 0;
      gint32 timeout = 0;
      GVariantIter* actions = nullptr;
      GVariantIter* hints = nullptr;
      // The & formats lend pointers into the message, so the texts are copied into Received. The
      // two iterators are allocated here and must be freed.
      g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                    &timeout);
      Received got{app, summary, body, {}};
      const gchar* key = nullptr;
      GVariant* value = nullptr;
      while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
          got.stringHints[key] = g_variant_get_string(value, nullptr);
        // Each step of the iteration hands over a new reference to the value, while the key is
        // only borrowed.
        g_variant_unref(value);
      }
      g_variant_iter_free(actions);
      g_variant_iter_free(hints);
      {
        // Locked for the push alone, after the message has been unpacked into a local value.
        std::lock_guard lock(self->mutex_);
        self->received_.push_back(std::move(got));
      }
      // The reply goes out after the entry is stored, so once a sender has its answer, received()
      // already contains the call.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
    }
  }

  // Started in the constructor's body, not in the initializer list, so the members declared below
  // exist before run() touches them.
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool owned_ = false;
  bool failed_ = false;
  std::vector<Received> received_;
};

TEST(Libnotify, ShowsTitleAndBodyAndCarriesTheApprovalIdAsAHint) {
  FakeNotificationServer server;
  ASSERT_TRUE(server.ready());
  LibnotifyNotifier notifier;
  ASSERT_TRUE(desktop_notify(notifier, "Нужно одобрение", "Агент просит доступ", std::string("ap-42")).ok());
  ASSERT_TRUE(desktop_notify(notifier, "Готово", "", std::nullopt).ok());
  // No waiting is needed, because both calls have been answered by now.
  const auto received = server.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].appName, "Orv Desktop");
  EXPECT_EQ(received[0].summary, "Нужно одобрение");
  EXPECT_EQ(received[0].body, "Агент просит доступ");
  EXPECT_EQ(received[0].stringHints.at("approvalId"), "ap-42");
  EXPECT_EQ(received[1].summary, "Готово");
  // Without an approval id the hint is left out entirely rather than sent empty.
  EXPECT_EQ(received[1].stringHints.count("approvalId"), 0u);
}

// Nothing owns the notification name on this bus, so showing fails and the error must still
// contain that name.
TEST(NoNotificationServer, TheRefusalCarriesTheServicesText) {
  LibnotifyNotifier notifier;
  auto shown = desktop_notify(notifier, "t", "b", std::nullopt);
  ASSERT_FALSE(shown.ok());
  EXPECT_NE(shown.error().find("org.freedesktop.Notifications"), std::string::npos) << shown.error();
}

}  // namespace
}  // namespace orv::notify
