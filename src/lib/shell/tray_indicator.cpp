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

// How long the indicator has to register with the tray host before it is made again, and how often.
constexpr guint kRegisterCheckS = 2;
constexpr int kMaxRemakes = 3;

// Whether the tray host lists an item of this process (entries are the item's bus name and path).
bool item_registered() {
  GObjectRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return false;
  GVariant* answer = g_dbus_connection_call_sync(
      bus.get(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  if (!answer) return false;
  GVariant* items = nullptr;
  g_variant_get(answer, "(v)", &items);
  const std::string self = g_dbus_connection_get_unique_name(bus.get());
  bool found = false;
  if (g_variant_is_of_type(items, G_VARIANT_TYPE_STRING_ARRAY)) {
    gsize count = 0;
    const gchar** names = g_variant_get_strv(items, &count);
    for (gsize i = 0; i < count && !found; ++i) {
      const std::string_view name(names[i]);
      found = name == self || (name.starts_with(self) && name.substr(self.size()).starts_with('/'));
    }
    g_free(names);
  }
  g_variant_unref(items);
  g_variant_unref(answer);
  return found;
}

}  // namespace

struct IndicatorTray::Parts {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  GtkWidget* status = nullptr;
  MenuHandler onMenu;
  std::vector<std::unique_ptr<std::string>> ids;
  std::filesystem::path imageFolder;  // empty: the icon has no image
  std::string title = kTrayInitialTooltip;
  guint registerCheck = 0;
  int remakes = 0;

  ~Parts() {
    if (registerCheck) g_source_remove(registerCheck);
    drop_indicator();
    if (menu) g_object_unref(menu);
  }
  Result<void> make_indicator();
  void drop_indicator();
  static gboolean check_registered(gpointer data);
};

Result<void> IndicatorTray::Parts::make_indicator() {
  indicator = imageFolder.empty()
                  ? app_indicator_new("orv", "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
                  : app_indicator_new_with_path("orv", "orv-desktop", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                imageFolder.c_str());
  if (!indicator) return fail("cannot create the tray icon");
  app_indicator_set_title(indicator, title.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

void IndicatorTray::Parts::drop_indicator() {
  if (!indicator) return;
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
  g_object_unref(indicator);
  indicator = nullptr;
}

// The indicator library can miss its own start on a busy machine (it watches the tray host before it
// holds the session bus) and then never registers, and it does not try again after a refused
// registration. An icon the tray host does not list is made again, a few times at most; one it lists
// is left alone from then on.
gboolean IndicatorTray::Parts::check_registered(gpointer data) {
  auto* parts = static_cast<Parts*>(data);
  if (item_registered() || parts->remakes >= kMaxRemakes) {
    parts->registerCheck = 0;
    return G_SOURCE_REMOVE;
  }
  if (!tray_host_present()) {  // gone: the library registers by itself when one comes
    parts->registerCheck = 0;
    return G_SOURCE_REMOVE;
  }
  parts->remakes += 1;
  parts->drop_indicator();
  if (auto made = parts->make_indicator(); !made) g_warning("tray icon not made again: %s", made.error().c_str());
  return G_SOURCE_CONTINUE;
}

Result<void> tray_host_present() {
  GError* error = nullptr;
  GObjectRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) {
    std::string text = std::string("no session bus: ") + (error ? error->message : "unknown error");
    g_clear_error(&error);
    return fail(text);
  }
  GVariant* answer =
      g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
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

IndicatorTray::~IndicatorTray() = default;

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
  parts->menu = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));  // ours, kept when the icon is made again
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

  if (iconPng && create_folder(iconFolder).ok()) {
    const std::string_view png(reinterpret_cast<const char*>(iconPng->data()), iconPng->size());
    if (replace_file(iconFolder, "orv-desktop.png", png).ok()) parts->imageFolder = iconFolder;
  }
  if (auto made = parts->make_indicator(); !made) return made.failure();
  parts->registerCheck = g_timeout_add_seconds(kRegisterCheckS, &Parts::check_registered, parts.get());
  return std::unique_ptr<IndicatorTray>(new IndicatorTray(std::move(parts)));
}

Result<void> IndicatorTray::set_status_text(const std::string& text) {
  gtk_menu_item_set_label(GTK_MENU_ITEM(parts_->status), text.c_str());
  return {};
}

Result<void> IndicatorTray::set_tooltip(const std::string& text) {
  parts_->title = text;
  if (parts_->indicator) app_indicator_set_title(parts_->indicator, text.c_str());
  return {};
}

}  // namespace orv::shell
