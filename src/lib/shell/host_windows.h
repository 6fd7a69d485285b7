#pragma once
// The two application windows: a GTK window with one web view each, on the shared web context;
// per window a user content manager carrying the command bridge, and the host events to its page.
//
// Bridge, as the page sees it:
//   window.webkit.messageHandlers.orv.postMessage({cmd, args}) returns a Promise.
//   Success resolves with the answer as a JavaScript value. Failure rejects with the rejection
//   text: WebKit hands the page an Error whose `message` is exactly that text, so the page reads
//   `typeof e === "string" ? e : e.message`.
//   {cmd: "__orv_listen", args: {}} tells the host that the page listens for host events (it
//   never reaches the dispatcher; answered with null). Events then arrive as
//   window.dispatchEvent(new CustomEvent("orv-host-event", {detail: {event, payload}})).
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/event_emitter.h"
#include "context/app_context.h"
#include "lib/command_payload.h"
#include "lib/dispatcher.h"
#include "lib/host_handlers.h"
#include "lib/page_events.h"
#include "lib/window_shell.h"

namespace orv::shell {

// Routes one command call: window label, page origin, name, arguments, reply.
using CallRoute =
    std::function<void(std::string_view, std::string_view, std::string_view, CommandPayload, ReplySink)>;

class HostWindows : public WindowShell {
 public:
  HostWindows(WebKitWebContext* web, CallRoute route);
  ~HostWindows() override;

  // Creates one window from its definition and starts loading its page.
  Result<void> create(const context::WindowSpec& spec);
  void set_event_handler(std::function<void(std::string_view label, WindowEvent)> handler);
  // Windows are never closed by the user: close requests reach the handler instead.

  // Delivers a host event to the window's page now, or once the page listens. Main thread.
  Result<void> emit(std::string_view label, std::string_view event, std::string payloadJson);
  // A handle for any thread; events are handed to the main loop without waiting.
  ApplicationHandle emitter();

  GtkWindow* gtk_window(std::string_view label) const;
  WebKitWebView* web_view(std::string_view label) const;
  std::vector<GtkWindow*> gtk_windows() const;

  // WindowShell (physical pixels).
  bool has_window(std::string_view label) const override;
  Result<void> show(std::string_view label) override;
  Result<void> hide(std::string_view label) override;
  Result<void> minimize(std::string_view label) override;
  Result<void> unminimize(std::string_view label) override;
  Result<void> focus(std::string_view label) override;
  Result<bool> is_visible(std::string_view label) override;
  Result<bool> is_minimized(std::string_view label) override;
  Result<WindowPosition> outer_position(std::string_view label) override;
  Result<WindowSize> inner_size(std::string_view label) override;
  Result<void> set_inner_size(std::string_view label, WindowSize size) override;
  Result<void> set_outer_position(std::string_view label, WindowPosition position) override;
  Result<std::vector<MonitorRect>> monitors() override;

  struct Window;
  // Called by the bridge and the window signals.
  void window_event(std::string_view label, WindowEvent event);
  void route(std::string_view label, std::string_view origin, std::string_view name, CommandPayload payload,
             ReplySink reply);
  void page_listens(std::string_view label);
  void page_reset(std::string_view label);

 private:
  Window* find(std::string_view label) const;
  void deliver(Window& w, const PageEvent& event);

  WebKitWebContext* web_;
  CallRoute route_;
  std::vector<std::unique_ptr<Window>> windows_;
  PageEventGate gate_;
  std::function<void(std::string_view, WindowEvent)> onEvent_;
  std::shared_ptr<EventEmitter> emitter_;
  std::shared_ptr<bool> alive_;
};

}  // namespace orv::shell
