// The web process extension of the application's pages: it gives the top frame of our own pages
// window.orvFileBytes.read(key, path, offset, length), a Promise of {bytes: Uint8Array, totalSize,
// eof} that rejects with an Error carrying the host's refusal text. The read is asked of the host
// over the page's message channel (web_extension/file_bytes_message.h); the host applies the key
// and the file rules and answers with a memfd holding the bytes, read straight into the page's
// buffer without passing through any message. No other frame gets the function: neither child
// frames of any origin nor pages of other origins.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <string_view>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include "web_extension/file_bytes_message.h"

namespace {

using orv::web_extension::kReadFileBytesMessage;
using orv::web_extension::kReadFileBytesReply;
using orv::web_extension::kReadFileBytesRequest;

constexpr std::string_view kOwnPagePrefix = "orv-app://localhost/";
// Offsets and lengths above this are not whole numbers a page can name exactly.
constexpr double kLargestExactNumber = 9007199254740991.0;

WebKitWebExtension* g_extension = nullptr;

// One read waiting for the host: the page's promise functions, held until the answer.
struct PendingRead {
  JSCValue* resolve;
  JSCValue* reject;
};

// Rejects with an Error carrying `text`, as the scheme's reads fail.
void settle_with_error(PendingRead* read, const char* text) {
  JSCContext* context = jsc_value_get_context(read->reject);
  JSCValue* constructor = jsc_context_get_value(context, "Error");
  JSCValue* error = jsc_value_constructor_call(constructor, G_TYPE_STRING, text, G_TYPE_NONE);
  JSCValue* ignored = jsc_value_function_call(read->reject, JSC_TYPE_VALUE, error, G_TYPE_NONE);
  for (JSCValue* value : {ignored, error, constructor}) g_object_unref(value);
}

// The memfd's bytes as a Uint8Array. The engine's buffers must live in its own heap (memory from
// elsewhere may not back one), so the bytes are read into a new array's memory: one copy.
JSCValue* bytes_of(JSCContext* context, int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || status.st_size < 0) return nullptr;
  const auto size = static_cast<std::size_t>(status.st_size);
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  gsize length = 0;
  auto* data = static_cast<char*>(jsc_value_typed_array_get_data(array, &length));
  for (std::size_t at = 0; at < length;) {
    const ssize_t got = pread(fd, data + at, length - at, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      g_object_unref(array);
      return nullptr;
    }
    at += static_cast<std::size_t>(got);
  }
  return array;
}

void settle(PendingRead* read, WebKitUserMessage* reply) {
  GVariant* parameters = webkit_user_message_get_parameters(reply);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kReadFileBytesReply)))
    return settle_with_error(read, "file bytes: the host answered in an unknown form");
  const char* refusal = nullptr;
  guint64 totalSize = 0;
  gboolean eof = FALSE;
  g_variant_get(parameters, kReadFileBytesReply, &refusal, &totalSize, &eof);
  if (*refusal) return settle_with_error(read, refusal);
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
  const int fd = fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
  if (fd < 0) return settle_with_error(read, "file bytes: the host answered without the bytes");
  JSCContext* context = jsc_value_get_context(read->resolve);
  JSCValue* bytes = bytes_of(context, fd);
  close(fd);
  if (!bytes) return settle_with_error(read, "file bytes: the host's bytes could not be read");
  JSCValue* answer = jsc_value_new_object(context, nullptr, nullptr);
  jsc_value_object_set_property(answer, "bytes", bytes);
  JSCValue* size = jsc_value_new_number(context, static_cast<double>(totalSize));
  jsc_value_object_set_property(answer, "totalSize", size);
  JSCValue* end = jsc_value_new_boolean(context, eof);
  jsc_value_object_set_property(answer, "eof", end);
  JSCValue* ignored = jsc_value_function_call(read->resolve, JSC_TYPE_VALUE, answer, G_TYPE_NONE);
  for (JSCValue* value : {ignored, end, size, answer, bytes}) g_object_unref(value);
}

void finish(PendingRead* read) {
  g_object_unref(read->resolve);
  g_object_unref(read->reject);
  delete read;
}

void on_reply(GObject* page, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<PendingRead*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
  if (reply) {
    settle(read, reply);
    g_object_unref(reply);
  } else {
    settle_with_error(read, error ? error->message : "file bytes: no answer from the host");
    g_clear_error(&error);
  }
  finish(read);
}

// Whether a number from the page is a whole count of bytes.
bool byte_count(double value) {
  return std::isfinite(value) && value >= 0 && value <= kLargestExactNumber && std::floor(value) == value;
}

// One call of read() while its promise is made.
struct ReadCall {
  guint pageId;
  const char* key;
  const char* path;
  double offset;
  double length;
};

// The promise's executor: asks the host, or rejects at once.
void start_read(JSCValue* resolve, JSCValue* reject, gpointer data) {
  const auto* call = static_cast<const ReadCall*>(data);
  auto* read = new PendingRead{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, call->pageId);
  const char* key = call->key ? call->key : "";
  const char* path = call->path ? call->path : "";
  const char* refusal = !page                                 ? "file bytes: the page is gone"
                        : !g_utf8_validate(path, -1, nullptr) ? "path must be a string"
                        : !g_utf8_validate(key, -1, nullptr)  ? "key must be a string"
                        : !byte_count(call->offset)           ? "offset must be a non-negative integer"
                        : !byte_count(call->length)           ? "length must be a non-negative integer"
                                                              : nullptr;
  if (refusal) {
    settle_with_error(read, refusal);
    return finish(read);
  }
  GVariant* parameters = g_variant_new(kReadFileBytesRequest, key, path, static_cast<guint64>(call->offset),
                                       static_cast<guint64>(call->length));
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kReadFileBytesMessage, parameters), nullptr,
                                       on_reply, read);
}

// window.orvFileBytes.read(key, path, offset, length): a promise of the host's answer.
JSCValue* read_file_bytes(const char* key, const char* path, double offset, double length, gpointer pageId) {
  ReadCall call{GPOINTER_TO_UINT(pageId), key, path, offset, length};
  return jsc_value_new_promise(jsc_context_get_current(), start_read, &call);
}

// Adds window.orvFileBytes to a frame's page world: a frozen object holding read(), which the page
// can neither replace nor delete.
void install(JSCContext* context, WebKitWebPage* page) {
  JSCValue* read = jsc_value_new_function(context, "read", G_CALLBACK(read_file_bytes),
                                          GUINT_TO_POINTER(webkit_web_page_get_id(page)), nullptr, JSC_TYPE_VALUE, 4,
                                          G_TYPE_STRING, G_TYPE_STRING, G_TYPE_DOUBLE, G_TYPE_DOUBLE);
  JSCValue* reader = jsc_value_new_object(context, nullptr, nullptr);
  jsc_value_object_define_property_data(reader, "read", JSC_VALUE_PROPERTY_ENUMERABLE, read);
  JSCValue* object = jsc_context_get_value(context, "Object");
  JSCValue* frozen = jsc_value_object_invoke_method(object, "freeze", JSC_TYPE_VALUE, reader, G_TYPE_NONE);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, "orvFileBytes", JSCValuePropertyFlags(0), reader);
  for (JSCValue* value : {global, frozen, object, reader, read}) g_object_unref(value);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || !std::string_view(uri).starts_with(kOwnPagePrefix)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  install(context, page);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
