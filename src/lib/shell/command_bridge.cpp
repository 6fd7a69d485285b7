#include "lib/shell/command_bridge.h"

#include <string>

#include "lib/local_origin.h"
#include "lib/shell/main_thread.h"

namespace orv::shell {
namespace {

constexpr std::string_view kListenCommand = "__orv_listen";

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
      JSCValue* value = jsc_value_new_from_json(js, r.text.c_str());
      if (!value) value = jsc_value_new_null(js);
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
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
  JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
  if (jsc_value_is_string(cmd)) {
    char* text = jsc_value_to_string(cmd);
    name = text;
    g_free(text);
  }
  g_object_unref(cmd);
  if (name.empty()) return false;
  JSCValue* args = jsc_value_object_get_property(message, "args");
  if (jsc_value_is_typed_array(args) || jsc_value_is_array_buffer(args)) {
    payload = CommandPayload::from_bytes();
  } else if (jsc_value_is_undefined(args)) {
    payload.value = nullptr;
  } else {
    char* json = jsc_value_to_json(args, 0);
    auto parsed = parse_command_payload(json ? json : "null");
    g_free(json);
    if (parsed) payload = std::move(parsed.value());
    else payload.value = nullptr;
  }
  g_object_unref(args);
  return true;
}

}  // namespace

Result<std::unique_ptr<CommandBridge>> CommandBridge::install(WebKitUserContentManager* content,
                                                              BridgeHandlers handlers) {
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "orv", nullptr))
    return fail("cannot register the command bridge");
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
