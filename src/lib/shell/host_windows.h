#pragma once
// The two application windows: a GTK window with one web view each, on the shared web context;
// per window a user content manager carrying the command bridge (lib/shell/command_bridge.h), and
// the host events to its page, held until the page listens.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/event_emitter.h"
#include "context/app_context.h"
#include "fs_stream/page_bytes.h"
#include "lib/command_payload.h"
#include "lib/dispatcher.h"
#include "lib/host_handlers.h"
#include "lib/page_events.h"
#include "lib/page_recovery.h"
#include "lib/window_shell.h"

namespace orv::shell {

// Routes one command call: window label, page origin, name, arguments, reply.
using CallRoute = std::function<void(std::string_view, std::string_view, std::string_view, CommandPayload, ReplySink)>;

class HostWindows : public WindowShell {
 public:
  // `fileBytesKey` goes to each window's page with its command bridge; `pageBytes` (may be null: no
  // reads) answers the reads of each window's page extension.
  HostWindows(WebKitWebContext* web, CallRoute route, std::string fileBytesKey,
              std::shared_ptr<const fs_stream::PageBytes> pageBytes);
  ~HostWindows() override;

  // Creates one window from its definition and starts loading its page.
  // With `background`, the window shows that colour from its first frame on (see set_background).
  Result<void> create(const context::WindowSpec& spec, std::optional<RgbColour> background = std::nullopt);
  void set_event_handler(std::function<void(std::string_view label, WindowEvent)> handler);
  // Windows are never closed by the user: close requests reach the handler instead.

  // Delivers a host event to the window's page now, or once the page listens. Main thread.
  Result<void> emit(std::string_view label, std::string_view event, std::string payloadJson);
  // A handle for any thread; events are handed to the main loop without waiting.
  ApplicationHandle emitter();

  GtkWindow* gtk_window(std::string_view label) const;
  WebKitWebView* web_view(std::string_view label) const;
  std::vector<GtkWindow*> gtk_windows() const;

  struct Window;
  // Called by the window signals.
  void window_event(std::string_view label, WindowEvent event);
  void page_reset(std::string_view label);
  // The window's page process ended: the page loads again, or after a second end within the
  // repeat window the native reload surface takes the web view's place.
  void page_ended(std::string_view label, PageEnd end);
  // The person pressed the reload surface's button.
  void reload_from_surface(std::string_view label);

 private:
  // WindowShell (physical pixels); the front has checked the label.
  bool has_window_impl(std::string_view label) const override;
  Result<void> show_impl(std::string_view label) override;
  Result<void> hide_impl(std::string_view label) override;
  Result<void> minimize_impl(std::string_view label) override;
  Result<void> unminimize_impl(std::string_view label) override;
  Result<void> focus_impl(std::string_view label) override;
  Result<bool> is_visible_impl(std::string_view label) override;
  Result<bool> is_minimized_impl(std::string_view label) override;
  Result<WindowPosition> outer_position_impl(std::string_view label) override;
  Result<WindowSize> inner_size_impl(std::string_view label) override;
  Result<void> set_inner_size_impl(std::string_view label, WindowSize size) override;
  Result<void> set_outer_position_impl(std::string_view label, WindowPosition position) override;
  Result<void> set_background_impl(std::string_view label, RgbColour colour) override;
  Result<std::vector<MonitorRect>> monitors_impl() override;

  Window* find(std::string_view label) const;
  void page_listens(std::string_view label);
  // Loads the window's page afresh; the new page is told of the restart once it listens.
  void load_page_again(Window& w, PageEnd end);
  void show_reload_surface(Window& w);

  WebKitWebContext* web_;
  CallRoute route_;
  std::string fileBytesKey_;
  std::shared_ptr<const fs_stream::PageBytes> pageBytes_;
  std::vector<std::unique_ptr<Window>> windows_;
  PageEventGate gate_;
  PageRecovery recovery_;
  std::function<void(std::string_view, WindowEvent)> onEvent_;
  std::shared_ptr<EventEmitter> emitter_;
  std::shared_ptr<bool> alive_;
};

}  // namespace orv::shell
