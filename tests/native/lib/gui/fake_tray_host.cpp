/*
 * Plays the desktop's tray watcher on the session bus, so that a test can see an indicator
 * register, read its title and click its menu. Calls from the program under test arrive on a
 * thread that runs a private main loop, and on_method notes there who registered and under which
 * path. The test's own thread uses those notes to call back to the item with blocking D-Bus calls.
 * The two threads share the noted sender and path under one mutex, and an empty sender means that
 * no item is registered yet.
 */
#include "fake_tray_host.h"

#include "bus_name.h"

namespace orv::testing {
namespace {

// GDBus checks incoming calls against this description before the callbacks run. A property added
// here also needs a branch in on_property, whose last case answers for whatever name is left.
constexpr const char* kWatcherXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

}  // namespace

void FakeTrayHost::on_method(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  auto* host = static_cast<FakeTrayHost*>(self);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const char* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    std::lock_guard lock(host->mutex_);
    // With a count of 1, the first item registration gets an error and leaves the sender empty,
    // and the second is noted. Host registrations don't use up the count.
    if (host->refusedRegistrations_ > 0) {
      host->refusedRegistrations_ -= 1;
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "not now");
      return;
    }
    host->itemSender_ = sender;
    // An argument that starts with a slash is the item's object path; any other, such as a bus
    // name, means the default path.
    host->itemPath_ = service && service[0] == '/' ? service : "/StatusNotifierItem";
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* FakeTrayHost::on_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                                    gpointer self) {
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  auto* host = static_cast<FakeTrayHost*>(self);
  std::lock_guard lock(host->mutex_);
  if (host->itemSender_.empty()) return g_variant_new_strv(nullptr, 0);
  // Sender and path are joined without a separator: ":1.7" and "/StatusNotifierItem" give
  // ":1.7/StatusNotifierItem".
  const std::string item = host->itemSender_ + host->itemPath_;
  const char* items[] = {item.c_str(), nullptr};
  return g_variant_new_strv(items, 1);
}

FakeTrayHost::FakeTrayHost(int refusedRegistrations) : refusedRegistrations_(refusedRegistrations) {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  // GDBus delivers an object's calls to the context that is the thread's default at registration,
  // so this push must come before the object is registered.
  g_main_context_push_thread_default(context_);
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus_) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
    registration_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                                      this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // The name is requested after the object is in place, so a program that sees the name finds
    // the watcher behind it.
    owned_ = request_bus_name(bus_, "org.kde.StatusNotifierWatcher");
  }
  g_main_context_pop_thread_default(context_);
  // Started even without a bus, so the destructor can join it in either case.
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

FakeTrayHost::~FakeTrayHost() {
  g_main_loop_quit(loop_);
  // Joined before the rest is released, so no callback is still using this host.
  thread_.join();
  if (bus_) {
    if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
    g_object_unref(bus_);
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

// The caller owns the returned value and must unref it; null means no item, or a call that failed
// or took over five seconds.
GVariant* FakeTrayHost::item_property(const char* name) {
  std::string sender, path;
  {
    // Copied out so that the lock is not held during the blocking call, which would stall
    // on_method.
    std::lock_guard lock(mutex_);
    sender = itemSender_;
    path = itemPath_;
  }
  if (sender.empty()) return nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus_, sender.c_str(), path.c_str(), "org.freedesktop.DBus.Properties",
                                                "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name),
                                                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

std::optional<std::string> FakeTrayHost::item_title() {
  GVariant* value = item_property("Title");
  if (!value) return std::nullopt;
  // A title of another type becomes an empty string, which keeps nullopt for "no answer".
  std::string title = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
  g_variant_unref(value);
  return title;
}

bool FakeTrayHost::click(const std::string& label) {
  GVariant* menu = item_property("Menu");
  if (!menu) return false;
  const std::string menuPath = g_variant_get_string(menu, nullptr);
  g_variant_unref(menu);
  std::string sender;
  {
    std::lock_guard lock(mutex_);
    sender = itemSender_;
  }
  // Asks for the whole tree below root entry 0: depth -1 sets no limit, and the empty list asks
  // for all properties.
  GVariant* layout =
      g_dbus_connection_call_sync(bus_, sender.c_str(), menuPath.c_str(), "com.canonical.dbusmenu", "GetLayout",
                                  g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!layout) return false;
  // (u (i a{sv} av)): the root's children are the entries.
  GVariant* root = g_variant_get_child_value(layout, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  int found = -1;
  for (gsize i = 0; i < g_variant_n_children(children) && found < 0; ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* entry = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(entry, 0, "i", &id);
    props = g_variant_get_child_value(entry, 1);
    const char* text = nullptr;
    // Entries without a label, such as separators, are passed over, and submenus are not searched.
    // The text is borrowed from props, so it is compared before the unref.
    if (g_variant_lookup(props, "label", "&s", &text) && text && label == text) found = id;
    g_variant_unref(props);
    g_variant_unref(entry);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(layout);
  if (found < 0) return false;
  GVariant* done =
      g_dbus_connection_call_sync(bus_, sender.c_str(), menuPath.c_str(), "com.canonical.dbusmenu", "Event",
                                  g_variant_new("(isvu)", found, "clicked", g_variant_new_int32(0), 0u), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  // Success means that the item answered the event, not that the entry's action has finished.
  if (!done) return false;
  g_variant_unref(done);
  return true;
}

}  // namespace orv::testing
