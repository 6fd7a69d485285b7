#pragma once
// The command bridge of one window's page, and host events to that page.
//
// Bridge, as the page sees it:
//   window.webkit.messageHandlers.orv.postMessage({cmd, args}) returns a Promise. It exists only in
//   the top frame of our own pages: no child frame, whatever its origin, can call a command or
//   signal that it listens (see the bridge's script world in command_bridge.cpp).
//   Success resolves with the answer as a JavaScript value. Failure rejects with the rejection
//   text: WebKit hands the page an Error whose `message` is exactly that text, so the page reads
//   `typeof e === "string" ? e : e.message`.
//   {cmd: "__orv_listen", args: {}} tells the host that the page listens for host events (it
//   never reaches the dispatcher; answered with null). Events then arrive as
//   window.dispatchEvent(new CustomEvent("orv-host-event", {detail: {event, payload}})) on the top
//   frame's window only.
//   window.webkit.messageHandlers.orv.fileBytesKey is this run's key of the page's file bytes
//   (fs_stream/page_bytes.h), absent when the host serves none; like the handler, only the top
//   frame of our own pages has it.
#include <functional>
#include <memory>
#include <string_view>

#include <webkit2/webkit2.h>

#include "common/result.h"
#include "lib/command_payload.h"
#include "lib/dispatcher.h"
#include "lib/page_events.h"

namespace orv::shell {

struct BridgeHandlers {
  // The page has signalled that it listens for host events.
  std::function<void()> listens;
  // One command call: the calling page's origin, the name, the arguments and the reply (any thread).
  std::function<void(std::string_view origin, std::string_view name, CommandPayload payload, ReplySink reply)> call;
};

class CommandBridge {
 public:
  // Registers the bridge's message handler on a window's content manager. `fileBytesKey` (may be
  // empty: none) goes to the page with the handler.
  static Result<std::unique_ptr<CommandBridge>> install(WebKitUserContentManager* content, BridgeHandlers handlers,
                                                        std::string_view fileBytesKey);
  ~CommandBridge();
  CommandBridge(const CommandBridge&) = delete;
  CommandBridge& operator=(const CommandBridge&) = delete;

  // The view whose page calls; its address gives the calling origin.
  void set_view(WebKitWebView* view) { view_ = view; }

 private:
  CommandBridge(WebKitUserContentManager* content, BridgeHandlers handlers);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);

  WebKitUserContentManager* content_;
  WebKitWebView* view_ = nullptr;
  BridgeHandlers handlers_;
};

// Hands one host event to the view's page as an "orv-host-event" DOM event. Main thread.
void deliver_page_event(WebKitWebView* view, const PageEvent& event);

}  // namespace orv::shell
