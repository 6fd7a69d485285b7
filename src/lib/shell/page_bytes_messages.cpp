/*
 * Answers one kind of user message from a web view with bytes of a file. The signal handler picks
 * the message by name, unpacks it, asks PageBytes for the read, copies the result into a sealed
 * memfd and passes its descriptor in the reply. When one of these steps fails, the reply carries
 * the reason instead, with size 0, eof false and no descriptor.
 */
#include "lib/shell/page_bytes_messages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gio/gunixfdlist.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "common/unique_fd.h"
#include "lib/local_origin.h"
#include "web_extension/file_bytes_message.h"

namespace orv::shell {
namespace {

using web_extension::kReadFileBytesMessage;
using web_extension::kReadFileBytesReply;
using web_extension::kReadFileBytesRequest;

// An empty `refusal` marks success. The caller keeps its own reference to `fds` and drops it after
// the reply.
void send_reply(WebKitUserMessage* message, const std::string& refusal, std::uint64_t totalSize, bool eof,
                GUnixFDList* fds) {
  GVariant* parameters = g_variant_new(kReadFileBytesReply, refusal.c_str(), static_cast<guint64>(totalSize), eof);
  webkit_user_message_send_reply(message, webkit_user_message_new_with_fd_list(kReadFileBytesMessage, parameters, fds));
}

// The bytes in a new memfd, sealed against any change, or a failure.
Result<UniqueFd> sealed_copy(std::string_view bytes) {
  // Without MFD_ALLOW_SEALING the F_ADD_SEALS call below would fail.
  UniqueFd fd(memfd_create("orv-file-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd.valid()) return fail(std::string("file bytes: memfd failed: ") + std::strerror(errno));
  for (std::size_t at = 0; at < bytes.size();) {
    // A write may be short: 6 of 10 bytes moves `at` to 6, and the next write takes the last 4.
    const ssize_t written = write(fd.get(), bytes.data() + at, bytes.size() - at);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return fail(std::string("file bytes: memfd write failed: ") + std::strerror(errno));
    at += static_cast<std::size_t>(written);
  }
  // Sealing follows the last write because F_SEAL_WRITE refuses later ones; F_SEAL_SEAL then fixes
  // the set of seals.
  if (fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    return fail(std::string("file bytes: memfd seal failed: ") + std::strerror(errno));
  return fd;
}

void answer_read(WebKitWebView* view, WebKitUserMessage* message, const fs_stream::PageBytes& pageBytes) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kReadFileBytesRequest)))
    return send_reply(message, "file bytes: unknown request form", 0, false, nullptr);
  const char* key = nullptr;
  const char* path = nullptr;
  guint64 offset = 0;
  guint64 length = 0;
  // `&s` borrows both strings from the message's parameters, so they are good only while those
  // live.
  g_variant_get(parameters, "(&s&stt)", &key, &path, &offset, &length);
  const char* uri = webkit_web_view_get_uri(view);
  // The origin comes from the view's current URI, not from the message, and is empty when there is
  // no URI.
  auto read = pageBytes.read({.key = key,
                              .origin = uri ? origin_of(uri) : std::string_view(),
                              .path = path,
                              .offset = offset,
                              .length = length});
  if (!read) return send_reply(message, read.error(), 0, false, nullptr);
  auto fd = sealed_copy(read.value().bytes);
  if (!fd) return send_reply(message, fd.error(), 0, false, nullptr);
  GUnixFDList* fds = g_unix_fd_list_new();
  if (g_unix_fd_list_append(fds, fd.value().get(), nullptr) < 0) {  // a duplicate; ours closes here
    g_object_unref(fds);
    return send_reply(message, "file bytes: the descriptor could not be passed", 0, false, nullptr);
  }
  send_reply(message, "", read.value().totalSize, read.value().eof, fds);
  g_object_unref(fds);
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  // FALSE leaves other messages to further handlers; TRUE claims this one, which answer_read has
  // replied to.
  if (std::string_view(webkit_user_message_get_name(message)) != kReadFileBytesMessage) return FALSE;
  answer_read(view, message, **static_cast<std::shared_ptr<const fs_stream::PageBytes>*>(data));
  return TRUE;
}

}  // namespace

// `bytes` must not be null, as the handler dereferences it. The heap shared_ptr goes when the
// signal connection does.
void serve_page_bytes_messages(WebKitWebView* view, std::shared_ptr<const fs_stream::PageBytes> bytes) {
  g_signal_connect_data(
      view, "user-message-received", G_CALLBACK(on_user_message),
      new std::shared_ptr<const fs_stream::PageBytes>(std::move(bytes)),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<const fs_stream::PageBytes>*>(data); },
      GConnectFlags{});
}

}  // namespace orv::shell
