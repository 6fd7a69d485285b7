#include "lib/shell/command_bridge.h"

#include <string>

#include "lib/local_origin.h"
#include "lib/shell/gobject_ref.h"
#include "lib/shell/main_thread.h"

namespace orv::shell {
namespace {

constexpr std::string_view kListenCommand = "__orv_listen";

// The handler lives in a script world of its own. Only the scripts below run in that world, and
// only in the top frame of our own pages, so no other frame (about:blank, srcdoc, sandboxed, a
// navigated child) ever sees the handler. The page's world talks to it through DOM events on the
// top document: a call goes out as "orv-bridge-call", its answer comes back as "orv-bridge-reply",
// both carrying JSON text (text crosses between worlds unchanged). A same-origin child frame can
// still script the top document itself, as any same-origin script can: content from elsewhere
// belongs in frames without allow-same-origin.
// The two scripts start in no fixed order, so neither world assumes the other is there: the page's
// world holds its calls until the bridge's world says "orv-bridge-ready", which it says when it
// starts and again whenever the page's world asks with "orv-bridge-hello". Calls held longer than
// the bridge's start-up allows fail with a message saying so.
constexpr const char* kBridgeWorld = "orv-host-bridge";
constexpr const char* const kOwnPages[] = {"orv-app://localhost/*", nullptr};

// Runs in the bridge's world: hands each call to the handler and sends the answer back.
constexpr const char* kWorldScript = R"js((() => {
  const doc = document;
  const handler = window.webkit.messageHandlers.orv;
  const send = (id, ok, value) =>
    doc.dispatchEvent(new CustomEvent("orv-bridge-reply", {detail: JSON.stringify({id, ok, value})}));
  const text = (reason) => (typeof reason === "string" ? reason : String(reason && reason.message));
  doc.addEventListener("orv-bridge-call", (event) => {
    if (event.target !== doc || typeof event.detail !== "string") return;
    let call;
    try { call = JSON.parse(event.detail); } catch { return; }
    if (call === null || typeof call !== "object" || typeof call.id !== "number") return;
    const args = call.bytes ? new Uint8Array(0) : call.args;
    let answer;
    try { answer = handler.postMessage({cmd: call.cmd, args}); } catch (reason) { send(call.id, false, text(reason)); return; }
    answer.then((value) => send(call.id, true, value === undefined ? null : value),
                (reason) => send(call.id, false, text(reason)));
  });
  const ready = () => doc.dispatchEvent(new CustomEvent("orv-bridge-ready"));
  doc.addEventListener("orv-bridge-hello", (event) => { if (event.target === doc) ready(); });
  ready();
})();)js";

// Runs in the page's world of the top frame: window.webkit.messageHandlers.orv.postMessage as the
// page knows it, forwarding to the bridge's world. Arguments are cloned first, so what cannot be
// handed to the host fails as it would on the handler itself.
constexpr const char* kPageScript = R"js((() => {
  const doc = document;
  const pending = new Map();
  const held = [];
  const START_TIMEOUT_MS = 10000;
  let ready = false;
  let nextId = 0;
  const dispatch = (detail) => doc.dispatchEvent(new CustomEvent("orv-bridge-call", {detail}));
  doc.addEventListener("orv-bridge-ready", (event) => {
    if (event.target !== doc || ready) return;
    ready = true;
    for (const call of held.splice(0)) dispatch(call.detail);
  });
  // A call held until the bridge's world starts, failed if it does not start in time.
  const hold = (id, detail, reject) => {
    const call = {id, detail};
    held.push(call);
    setTimeout(() => {
      const at = held.indexOf(call);
      if (at < 0) return;
      held.splice(at, 1);
      pending.delete(id);
      reject(new Error("host bridge did not start"));
    }, START_TIMEOUT_MS);
  };
  doc.addEventListener("orv-bridge-reply", (event) => {
    if (event.target !== doc || typeof event.detail !== "string") return;
    const reply = JSON.parse(event.detail);
    const waiting = pending.get(reply.id);
    if (!waiting) return;
    pending.delete(reply.id);
    if (reply.ok) waiting.resolve(reply.value);
    else waiting.reject(new Error(reply.value));
  });
  const postMessage = (message) => {
    const cmd = message === null || typeof message !== "object" ? undefined : message.cmd;
    const raw = cmd === undefined ? undefined : message.args;
    const bytes = ArrayBuffer.isView(raw) || raw instanceof ArrayBuffer;
    const args = bytes || raw === undefined ? undefined : structuredClone(raw);
    const id = ++nextId;
    const detail = JSON.stringify({id, cmd, args, bytes});
    return new Promise((resolve, reject) => {
      pending.set(id, {resolve, reject});
      if (ready) dispatch(detail);
      else hold(id, detail, reject);
    });
  };
  const fileBytesKey = __ORV_FILE_BYTES_KEY__;
  const orv = Object.freeze(fileBytesKey ? {postMessage, fileBytesKey} : {postMessage});
  // window.webkit exists already (read-only) when the page's world has handlers of its own, as
  // with the test hooks: "orv" then joins that handler list. The engine would drop an unreferenced
  // wrapper of the list, and the entry with it, so the window holds the list.
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (handlers) {
    Object.defineProperty(handlers, "orv", {value: orv});
    Object.defineProperty(window, Symbol("orv host handlers"), {value: handlers});
  } else {
    Object.defineProperty(window, "webkit", {value: Object.freeze({messageHandlers: Object.freeze({orv})})});
  }
  doc.dispatchEvent(new CustomEvent("orv-bridge-hello"));
})();)js";

constexpr std::string_view kFileBytesKeyToken = "__ORV_FILE_BYTES_KEY__";

// The page's script with the key in place, as a JavaScript string (a key is hex, so it needs no
// escaping) or null.
std::string page_script(std::string_view fileBytesKey) {
  std::string script = kPageScript;
  const std::string key = fileBytesKey.empty() ? "null" : "\"" + std::string(fileBytesKey) + "\"";
  script.replace(script.find(kFileBytesKeyToken), kFileBytesKeyToken.size(), key);
  return script;
}

void add_top_frame_script(WebKitUserContentManager* content, const char* source, const char* world) {
  constexpr auto kFrames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  constexpr auto kWhen = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  WebKitUserScript* script = world ? webkit_user_script_new_for_world(source, kFrames, kWhen, world, kOwnPages, nullptr)
                                   : webkit_user_script_new(source, kFrames, kWhen, kOwnPages, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// One pending answer to the page: the reply handle and the JavaScript context to build it in.
// Both belong to the main thread; so does the release.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    auto release = [reply = reply, js = js] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    };
    if (on_main_thread()) release();
    else run_on_main(release);
  }
  void answer(const CommandReply& r) const {
    if (r.ok) {
      GObjectRef<JSCValue> value(jsc_value_new_from_json(js, r.text.c_str()));
      if (!value) value.reset(jsc_value_new_null(js));
      webkit_script_message_reply_return_value(reply, value.get());
    } else {
      webkit_script_message_reply_return_error_message(reply, r.text.c_str());
    }
  }
};

ReplySink reply_sink(WebKitScriptMessageReply* reply, JSCContext* js) {
  auto pending = std::make_shared<PendingReply>(reply, js);
  return [pending](CommandReply r) {
    if (on_main_thread()) {
      pending->answer(r);
      return;
    }
    run_on_main([pending, r = std::move(r)] { pending->answer(r); });
  };
}

// {cmd, args} from the page; args a byte buffer gives a bytes payload.
bool read_call(JSCValue* message, std::string& name, CommandPayload& payload) {
  if (!jsc_value_is_object(message)) return false;
  {
    GObjectRef<JSCValue> cmd(jsc_value_object_get_property(message, "cmd"));
    if (jsc_value_is_string(cmd.get())) {
      char* text = jsc_value_to_string(cmd.get());
      name = text;
      g_free(text);
    }
  }
  if (name.empty()) return false;
  GObjectRef<JSCValue> args(jsc_value_object_get_property(message, "args"));
  if (jsc_value_is_typed_array(args.get()) || jsc_value_is_array_buffer(args.get())) {
    payload = CommandPayload::from_bytes();
  } else if (jsc_value_is_undefined(args.get())) {
    payload.value = nullptr;
  } else {
    char* json = jsc_value_to_json(args.get(), 0);
    auto parsed = parse_command_payload(json ? json : "null");
    g_free(json);
    if (parsed) payload = std::move(parsed.value());
    else payload.value = nullptr;
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<CommandBridge>> CommandBridge::install(WebKitUserContentManager* content,
                                                              BridgeHandlers handlers, std::string_view fileBytesKey) {
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "orv", kBridgeWorld))
    return fail("cannot register the command bridge");
  add_top_frame_script(content, kWorldScript, kBridgeWorld);
  add_top_frame_script(content, page_script(fileBytesKey).c_str(), nullptr);
  return std::unique_ptr<CommandBridge>(new CommandBridge(content, std::move(handlers)));
}

CommandBridge::CommandBridge(WebKitUserContentManager* content, BridgeHandlers handlers)
    : content_(content), handlers_(std::move(handlers)) {
  g_signal_connect(content_, "script-message-with-reply-received::orv", G_CALLBACK(on_message), this);
}

CommandBridge::~CommandBridge() { g_signal_handlers_disconnect_by_data(content_, this); }

gboolean CommandBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                   gpointer self) {
  auto* bridge = static_cast<CommandBridge*>(self);
  ReplySink sink = reply_sink(reply, jsc_value_get_context(message));
  std::string name;
  CommandPayload payload;
  if (!read_call(message, name, payload)) {
    sink(CommandReply::reject("invalid command call: expected an object {cmd, args}"));
    return TRUE;
  }
  if (name == kListenCommand) {
    bridge->handlers_.listens();
    sink(CommandReply::answer("null"));
    return TRUE;
  }
  const char* uri = bridge->view_ ? webkit_web_view_get_uri(bridge->view_) : nullptr;
  bridge->handlers_.call(origin_of(uri ? uri : ""), name, std::move(payload), std::move(sink));
  return TRUE;
}

void deliver_page_event(WebKitWebView* view, const PageEvent& event) {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(event.event.c_str()));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(event.payloadJson.c_str()));
  webkit_web_view_call_async_javascript_function(
      view,
      "window.dispatchEvent(new CustomEvent('orv-host-event', {detail: {event: name, payload: JSON.parse(payload)}}));",
      -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace orv::shell
