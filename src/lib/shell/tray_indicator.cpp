#include "lib/shell/tray_indicator.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <array>
#include <string>

#include "lib/app_paths.h"
#include "lib/shell/gobject_ref.h"
#include "lib/tray_summary.h"
#include "lib/window_bounds.h"

namespace orv::shell {

struct IndicatorTray::Parts {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  GtkWidget* status = nullptr;
  MenuHandler onMenu;
  std::vector<std::unique_ptr<std::string>> ids;
};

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
