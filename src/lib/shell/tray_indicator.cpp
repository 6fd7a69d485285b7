#include "lib/shell/tray_indicator.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <array>
#include <string>
#include <string_view>

#include "lib/app_paths.h"
#include "lib/shell/gobject_ref.h"
#include "lib/tray_summary.h"
#include "lib/window_bounds.h"

namespace orv::shell {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// How often, and how many times, the tray host is asked whether it lists the icon.
constexpr guint kRegisterCheckS = 2;
constexpr int kRegisterChecks = 5;

// Whether the host's list (RegisteredStatusNotifierItems: a bus name, or a bus name with the item's
// path) holds an item of the connection named `self`.
bool lists_item(GVariant* items, std::string_view self) {
  if (!g_variant_is_of_type(items, G_VARIANT_TYPE_STRING_ARRAY)) return false;
  gsize count = 0;
  const gchar** names = g_variant_get_strv(items, &count);
  bool found = false;
  for (gsize i = 0; i < count && !found; ++i) {
    const std::string_view name(names[i]);
    found = name == self || (name.starts_with(self) && name.substr(self.size()).starts_with('/'));
  }
  g_free(names);
  return found;
}

// The item's object path: the library exports the item one level above its menu.
std::string item_path(AppIndicator* indicator) {
  GObject* server = nullptr;
  g_object_get(indicator, "dbus-menu-server", &server, nullptr);
  if (!server) return {};
  gchar* menuPath = nullptr;
  g_object_get(server, "dbus-object", &menuPath, nullptr);
  g_object_unref(server);
  std::string path = menuPath ? menuPath : "";
  g_free(menuPath);
  constexpr std::string_view kMenu = "/Menu";
  return path.ends_with(kMenu) ? path.substr(0, path.size() - kMenu.size()) : std::string();
}

}  // namespace

struct IndicatorTray::Parts {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  GtkWidget* status = nullptr;
  MenuHandler onMenu;
  std::vector<std::unique_ptr<std::string>> ids;
  // The registration check: the session bus the library uses (one per process), its timer, and the
  // cancellable of the host calls in flight.
  GObjectRef<GDBusConnection> bus;
  guint registerCheck = 0;
  int checksLeft = kRegisterChecks;
  GObjectRef<GCancellable> calls{g_cancellable_new()};

  ~Parts() {
    g_cancellable_cancel(calls.get());
    if (registerCheck) g_source_remove(registerCheck);
  }
  void start_register_check();
  static gboolean ask_host(gpointer data);
  static void on_host_list(GObject* bus, GAsyncResult* result, gpointer data);
};

// The library watches for the tray host before it holds the session bus. When the host's name is
// reported first it never makes its proxy to the host (GLib logs "g_dbus_proxy_new: assertion
// 'G_IS_DBUS_CONNECTION (connection)' failed"), and the icon, exported on the bus all the same, is
// never registered: no tray icon, and closing the main window would hide it for good. A busy machine
// loses that race now and then. So for a few seconds after the start the host is asked whether it
// lists the icon, and an icon it does not list is registered with it here. A second registration of a
// listed item changes nothing at the host.
void IndicatorTray::Parts::start_register_check() {
  bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (bus) registerCheck = g_timeout_add_seconds(kRegisterCheckS, &Parts::ask_host, this);
}

gboolean IndicatorTray::Parts::ask_host(gpointer data) {
  auto* parts = static_cast<Parts*>(data);
  g_dbus_connection_call(parts->bus.get(), kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcherName, "RegisteredStatusNotifierItems"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, parts->calls.get(), &Parts::on_host_list, parts);
  if (--parts->checksLeft > 0) return G_SOURCE_CONTINUE;
  parts->registerCheck = 0;
  return G_SOURCE_REMOVE;
}

void IndicatorTray::Parts::on_host_list(GObject* bus, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (!answer) {  // cancelled (the tray is gone), or no host now: the library registers with a new one
    g_error_free(error);
    return;
  }
  auto* parts = static_cast<Parts*>(data);
  GVariant* items = nullptr;
  g_variant_get(answer, "(v)", &items);
  g_variant_unref(answer);
  const bool listed = lists_item(items, g_dbus_connection_get_unique_name(parts->bus.get()));
  g_variant_unref(items);
  if (listed) {
    if (parts->registerCheck) g_source_remove(parts->registerCheck);
    parts->registerCheck = 0;
    return;
  }
  const std::string path = item_path(parts->indicator);
  if (path.empty()) return;
  g_dbus_connection_call(parts->bus.get(), kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", path.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000,
                         parts->calls.get(), nullptr, nullptr);
}

Result<void> tray_host_present() {
  GError* error = nullptr;
  GObjectRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) {
    std::string text = std::string("no session bus: ") + (error ? error->message : "unknown error");
    g_clear_error(&error);
    return fail(text);
  }
  GVariant* answer = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (!answer) {
    std::string text = std::string("cannot ask the session bus for a tray host: ") + (error ? error->message : "");
    g_clear_error(&error);
    return fail(text);
  }
  gboolean owned = FALSE;
  g_variant_get(answer, "(b)", &owned);
  g_variant_unref(answer);
  if (!owned) return fail("no tray host on the session bus (org.kde.StatusNotifierWatcher)");
  return {};
}

IndicatorTray::IndicatorTray(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

IndicatorTray::~IndicatorTray() {
  if (parts_->indicator) {
    app_indicator_set_status(parts_->indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(parts_->indicator);
  }
}

Result<std::unique_ptr<IndicatorTray>> IndicatorTray::create(const std::optional<std::vector<std::uint8_t>>& iconPng,
                                                             const std::filesystem::path& iconFolder,
                                                             MenuHandler onMenu) {
  if (auto host = tray_host_present(); !host) return host.failure();
  auto parts = std::make_unique<Parts>();
  parts->onMenu = std::move(onMenu);

  struct Entry {
    const char* id;
    const char* text;
  };
  static constexpr std::array<Entry, 5> kEntries = {{{"status", kTrayInitialStatus},
                                                     {"main", "Открыть Orv"},
                                                     {"quick", "Быстрый запрос (Option/Alt+Space)"},
                                                     {"voice", "Живой голос"},
                                                     {"exit", "Выход"}}};
  parts->menu = gtk_menu_new();
  for (const Entry& entry : kEntries) {
    if (std::string_view(entry.id) == "exit")
      gtk_menu_shell_append(GTK_MENU_SHELL(parts->menu), gtk_separator_menu_item_new());
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text);
    auto& id = parts->ids.emplace_back(std::make_unique<std::string>(entry.id));
    g_object_set_data(G_OBJECT(item), "orv-tray", parts.get());
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer data) {
                       auto* p = static_cast<Parts*>(g_object_get_data(G_OBJECT(item), "orv-tray"));
                       if (p && p->onMenu) p->onMenu(*static_cast<std::string*>(data));
                     }),
                     id.get());
    if (std::string_view(entry.id) == "status") {
      gtk_widget_set_sensitive(item, FALSE);
      parts->status = item;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(parts->menu), item);
  }
  gtk_widget_show_all(parts->menu);

  bool haveImage = false;
  if (iconPng && create_folder(iconFolder).ok()) {
    const std::string_view png(reinterpret_cast<const char*>(iconPng->data()), iconPng->size());
    haveImage = replace_file(iconFolder, "orv-desktop.png", png).ok();
  }
  parts->indicator = haveImage
                         ? app_indicator_new_with_path("orv", "orv-desktop", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                       iconFolder.c_str())
                         : app_indicator_new("orv", "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!parts->indicator) return fail("cannot create the tray icon");
  app_indicator_set_title(parts->indicator, kTrayInitialTooltip);
  app_indicator_set_menu(parts->indicator, GTK_MENU(parts->menu));
  app_indicator_set_status(parts->indicator, APP_INDICATOR_STATUS_ACTIVE);
  parts->start_register_check();
  return std::unique_ptr<IndicatorTray>(new IndicatorTray(std::move(parts)));
}

Result<void> IndicatorTray::set_status_text(const std::string& text) {
  gtk_menu_item_set_label(GTK_MENU_ITEM(parts_->status), text.c_str());
  return {};
}

Result<void> IndicatorTray::set_tooltip(const std::string& text) {
  app_indicator_set_title(parts_->indicator, text.c_str());
  return {};
}

}  // namespace orv::shell
