#pragma once
// The host's answers to what happens outside the page: window events of both windows, a second
// start, orv: links, Alt+Space and the tray menu. Each decides which window operation to run and
// which event to send; failures are dropped. Main thread only.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "lib/window_commands.h"

namespace orv {

enum class WindowEvent { Moved, Resized, CloseRequested };

// Sends a host event to a window's page (held until the page listens).
using PageEmit = std::function<Result<void>(std::string_view label, std::string_view event, std::string payloadJson)>;

class HostHandlers {
 public:
  HostHandlers(WindowCommands& commands, WindowShell& shell, PageEmit emit, std::function<void()> exitApp,
               std::vector<std::string> linkSchemes);

  void on_window_event(std::string_view label, WindowEvent event);
  // A later start handed over its argument list (program path first).
  void on_second_instance(std::span<const std::string> args);
  void handle_deep_link(const std::string& url);
  void on_quick_shortcut(bool pressed);
  void on_tray_menu_event(std::string_view itemId);
  // The last steps of the set-up at start: the link given on this command line, then "--toggle".
  void on_start(std::span<const std::string> args);

 private:
  WindowCommands& commands_;
  WindowShell& shell_;
  PageEmit emit_;
  std::function<void()> exitApp_;
  std::vector<std::string> linkSchemes_;
};

}  // namespace orv
