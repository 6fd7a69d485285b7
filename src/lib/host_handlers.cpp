/*
 * Turns window events, later starts, links, the shortcut and tray choices into window commands and
 * page events. Links from either kind of start go through handle_deep_link, which shows the main
 * window before it sends the event. The object holds the commands and the shell by reference, so
 * both must outlive it.
 */
#include "lib/host_handlers.h"

#include <nlohmann/json.hpp>

#include "lib/deep_links.h"
#include "lib/page_event_names.h"

namespace orv {

HostHandlers::HostHandlers(WindowCommands& commands, WindowShell& shell, PageEmit emit, std::function<void()> exitApp,
                           std::vector<std::string> linkSchemes)
    : commands_(commands),
      shell_(shell),
      emit_(std::move(emit)),
      exitApp_(std::move(exitApp)),
      linkSchemes_(std::move(linkSchemes)) {}

void HostHandlers::on_window_event(std::string_view label, WindowEvent event) {
  if (label == kQuickLauncherLabel) {
    // Closing the launcher only hides it, and its moves and resizes are never saved as window
    // bounds.
    if (event == WindowEvent::CloseRequested) (void)shell_.hide(kQuickLauncherLabel);
    return;
  }
  if (label != kMainLabel) return;
  (void)commands_.save_window_bounds();  // on every move and resize, and before closing
  if (event != WindowEvent::CloseRequested) return;
  // Without a tray the window could not be reached again once hidden.
  if (commands_.tray_exists()) (void)shell_.hide(kMainLabel);
  else (void)shell_.minimize(kMainLabel);
}

void HostHandlers::on_second_instance(std::span<const std::string> args) {
  // The link goes first, and "--toggle" still counts after it; a refused link without the flag at
  // least brings up the main window.
  if (auto link = link_from_command_line(args, linkSchemes_)) handle_deep_link(*link);
  if (has_flag(args, "--toggle")) (void)commands_.toggle_quick_launcher();
  else (void)commands_.show_main_window();
}

void HostHandlers::handle_deep_link(const std::string& url) {
  const auto accepted = accepted_deep_link(url);
  // A refused link leaves the window as it is and sends nothing.
  if (!accepted) return;
  (void)commands_.show_main_window();
  (void)emit_(kMainLabel, kDeepLinkEvent, nlohmann::json(*accepted).dump());
}

void HostHandlers::on_quick_shortcut(bool pressed) {
  if (pressed) (void)commands_.toggle_quick_launcher();
}

void HostHandlers::on_tray_menu_event(std::string_view itemId) {
  if (itemId == "quick") {
    (void)commands_.toggle_quick_launcher();
  } else if (itemId == "voice") {
    (void)commands_.show_main_window();
    (void)emit_(kMainLabel, kLiveVoiceEvent, "null");
  } else if (itemId == "main") {
    (void)commands_.show_main_window();
  } else if (itemId == "exit") {
    exitApp_();
  }
}

void HostHandlers::on_start(std::span<const std::string> args) {
  // The start link's event waits until the main page listens, so it reaches the page exactly once.
  if (auto link = link_from_command_line(args, linkSchemes_)) handle_deep_link(*link);
  // Unlike a second start, a missing flag asks for nothing here.
  if (has_flag(args, "--toggle")) (void)commands_.toggle_quick_launcher();
}

}  // namespace orv
