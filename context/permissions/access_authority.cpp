/*
 * Decides whether a page may run a command. page_commands flattens the tables below into a map
 * from full key to grants, and resolve_command_access later looks a key up there and keeps the
 * grants that fit the caller. admit is the yes-or-no entry in front of it: it sends prefixed keys
 * through the grants and judges other keys by page origin alone. A key that is in no table is
 * refused, so granting a new service command means adding it here.
 */
#include "context/permissions/access_authority.h"

#include <algorithm>
#include <initializer_list>

namespace orv::context {
namespace {

// One table row. Both members only refer to their text, which suits rows with static storage such
// as those of kGranted.
struct ServiceGrants {
  std::string_view service;
  std::initializer_list<std::string_view> commands;
};

// The default sets of the shell's core services, clipboard text writing, the open and save
// dialogs and the update check, for both windows. Nothing of links, file system, shortcuts,
// notifications or shell, and no update download or install: the program only reports a newer version.
const ServiceGrants kGranted[] = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
      "version", "shell_version"}},
    {"clipboard-manager", {"write_text"}},
    {"dialog", {"open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                "scale_factor",       "scene_identifier",   "theme",           "title"}},
};

// Starts each stored key and also marks which keys admit checks against the grants. Service
// "dialog" with command "open" becomes "plugin:dialog|open".
constexpr std::string_view kPluginPrefix = "plugin:";

// Moving the frameless quick-launcher window by its agent bar; the main window has its own frame.
constexpr std::string_view kLauncherOnly[] = {"window|start_dragging"};

// The origin must match in any case; after that a hit in either label list is enough. Labels are
// compared whole, without wildcards, and an empty list matches nothing.
bool applies(const CommandGrant& grant, std::string_view windowLabel, std::string_view webviewLabel,
             PageOrigin origin) {
  if (grant.context != origin) return false;
  const auto matches = [](const std::vector<std::string>& patterns, std::string_view label) {
    return std::find(patterns.begin(), patterns.end(), label) != patterns.end();
  };
  return matches(grant.windows, windowLabel) || matches(grant.webviews, webviewLabel);
}

}  // namespace

AccessAuthority AccessAuthority::page_commands() {
  AccessAuthority authority;
  const CommandGrant grant{{"main", "quick-launcher"}, {}, PageOrigin::Local};
  for (const auto& service : kGranted)
    for (const auto command : service.commands)
      authority.allowed_[std::string(kPluginPrefix) + std::string(service.service) + "|" + std::string(command)] = {
          grant};
  // Assignment replaces whatever a key already held. Since this loop runs last, a key listed in
  // both tables would end up with the launcher grant only and be lost to the main window.
  const CommandGrant launcher{{"quick-launcher"}, {}, PageOrigin::Local};
  for (const auto key : kLauncherOnly) authority.allowed_[std::string(kPluginPrefix) + std::string(key)] = {launcher};
  return authority;
}

std::optional<std::vector<CommandGrant>> AccessAuthority::resolve_command_access(std::string_view key,
                                                                                 std::string_view windowLabel,
                                                                                 std::string_view webviewLabel,
                                                                                 PageOrigin origin) const {
  // Denials come first and win over any grant. Only the origin counts here, so one denial for that
  // origin refuses the key for every window.
  if (const auto denied = denied_.find(key); denied != denied_.end())
    for (const auto& grant : denied->second)
      if (grant.context == origin) return std::nullopt;
  const auto allowed = allowed_.find(key);
  if (allowed == allowed_.end()) return std::nullopt;
  std::vector<CommandGrant> matching;
  for (const auto& grant : allowed->second)
    if (applies(grant, windowLabel, webviewLabel, origin)) matching.push_back(grant);
  // Callers get either at least one grant or nothing, never an empty list. For example,
  // "plugin:window|start_dragging" called from "main" finds its entry, but the one grant names
  // only "quick-launcher", so the answer is none.
  if (matching.empty()) return std::nullopt;
  return matching;
}

// The window label also serves as the web view label. For a key without the prefix neither the
// label nor the command name is checked, so a misspelled name from a local page is still admitted
// here.
Result<void> AccessAuthority::admit(std::string_view key, std::string_view windowLabel, PageOrigin origin) const {
  const bool admitted = key.starts_with(kPluginPrefix)
                            ? resolve_command_access(key, windowLabel, windowLabel, origin).has_value()
                            : origin == PageOrigin::Local;
  if (admitted) return {};
  return fail("Command " + std::string(key) + " not allowed by ACL");
}

}  // namespace orv::context
