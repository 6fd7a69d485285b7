#include "lib/shell/web_context.h"

#include <libsoup/soup.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/private_folder.h"
#include "context/assets/asset_request.h"
#include "lib/command_router.h"
#include "lib/local_origin.h"
#include "lib/shell/gobject_ref.h"

namespace orv::shell {
namespace {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What the local origin's handler needs: the assets and the page's file bytes.
struct LocalOrigin {
  const context::AppContext* app;
  std::shared_ptr<const fs_stream::PageBytes> bytes;
};

void finish_error(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Answers with `body` (a container of bytes, moved into the response), never cached.
template <class Bytes>
void finish_with(WebKitURISchemeRequest* request, int status, const std::string& contentType, const HeaderList& extra,
                 Bytes&& bytes) {
  auto* owned = new std::decay_t<Bytes>(std::forward<Bytes>(bytes));
  const gsize size = owned->size();
  GBytes* body = g_bytes_new_with_free_func(
      owned->data(), size, [](gpointer p) { delete static_cast<std::decay_t<Bytes>*>(p); }, owned);
  GObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
  g_bytes_unref(body);
  GObjectRef<WebKitURISchemeResponse> reply(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(reply.get(), contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : extra) soup_message_headers_append(headers, name.c_str(), value.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

// The request's body, read up to one byte past the longest write (the endpoint refuses that).
std::vector<std::uint8_t> request_body(WebKitURISchemeRequest* request) {
  std::vector<std::uint8_t> body;
  GObjectRef<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return body;
  constexpr gsize kPiece = 1 << 20;
  while (body.size() <= fs_stream::kLongestWriteBytes) {
    const std::size_t at = body.size();
    body.resize(at + kPiece);
    gsize read = 0;
    const gboolean ok = g_input_stream_read_all(stream.get(), body.data() + at, kPiece, &read, nullptr, nullptr);
    body.resize(at + read);
    if (!ok || read < kPiece) break;
  }
  return body;
}

std::optional<std::string_view> header(SoupMessageHeaders* headers, std::string_view name) {
  const char* value = headers ? soup_message_headers_get_one(headers, std::string(name).c_str()) : nullptr;
  if (!value) return std::nullopt;
  return std::string_view(value);
}

void answer_page_bytes(WebKitURISchemeRequest* request, const fs_stream::PageBytes& bytes, std::string_view query) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const std::vector<std::uint8_t> body = request_body(request);
  fs_stream::PageBytesReply reply = bytes.answer({.method = method ? method : "GET",
                                                  .query = query,
                                                  .key = header(headers, fs_stream::kPageBytesKeyHeader),
                                                  .origin = header(headers, "Origin"),
                                                  .body = body});
  finish_with(request, reply.status, reply.contentType, reply.headers, std::move(reply.body));
}

void answer_picture(WebKitURISchemeRequest* request, const fs_stream::PageBytes& bytes, std::string_view query) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  fs_stream::PageBytesReply reply = bytes.picture({.method = method ? method : "GET",
                                                   .query = query,
                                                   .key = std::nullopt,
                                                   .origin = header(headers, "Origin"),
                                                   .body = {}});
  finish_with(request, reply.status, reply.contentType, reply.headers, std::move(reply.body));
}

void answer_local_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* local = static_cast<const LocalOrigin*>(data);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (origin_of(uri) != kLocalOrigin) return finish_error(request, "unknown host");
  std::string_view path = uri.substr(kLocalOrigin.size());
  path = path.substr(0, path.find('#'));
  const std::size_t question = path.find('?');
  const std::string_view query = question == std::string_view::npos ? std::string_view() : path.substr(question + 1);
  path = path.substr(0, question);
  if (path == fs_stream::kPageBytesPath && local->bytes) return answer_page_bytes(request, *local->bytes, query);
  if (path == fs_stream::kPicturePath && local->bytes) return answer_picture(request, *local->bytes, query);
  auto response = context::resolve_asset_request(local->app->assets, local->app->config.csp, path);
  if (!response) return finish_error(request, response.error().c_str());
  HeaderList headers;
  if (response.value().csp) headers.emplace_back("Content-Security-Policy", *response.value().csp);
  finish_with(request, 200, response.value().contentType, headers, std::move(response.value().bytes));
}

// The folder of the page engine's extension, found from the program's own file, never from the
// environment: <program's folder>/ORV_WEB_EXTENSIONS_FOLDER (cmake). Empty when the program's file
// is unknown; the page then reads file bytes over the scheme alone.
std::filesystem::path web_extensions_folder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return (program.parent_path() / ORV_WEB_EXTENSIONS_FOLDER).lexically_normal();
}

// The web process's memory the pressure thresholds below are shares of, in MiB.
constexpr unsigned kWebProcessMemoryLimitMiB = 1024;
constexpr double kMemoryPollIntervalS = 30.0;

}  // namespace

bool is_local_page(const char* uri) { return uri && origin_of(uri) == kLocalOrigin; }

WebKitWebContext* create_web_context(const context::AppContext& app, const std::filesystem::path& dataFolder,
                                     std::shared_ptr<const fs_stream::PageBytes> pageBytes) {
  const std::string storage = (dataFolder / "webview").string();
  const std::string cache =
      (std::filesystem::path(g_get_user_cache_dir()) / app.config.identifier / "webview").string();
  // The page's storage (its local storage holds the settings and the agents' records) and cache are
  // for this user's eyes only: their folders are made 0700 before the engine fills them. Without a
  // home folder the page's storage lives for this run only.
  if (!dataFolder.empty()) {
    for (const std::string& folder : {storage, cache})
      if (auto made = make_private_folder(folder); !made)
        std::fprintf(stderr, "page storage: %s\n", made.error().c_str());
  }
  GObjectRef<WebKitWebsiteDataManager> data(
      dataFolder.empty() ? webkit_website_data_manager_new_ephemeral()
                         : webkit_website_data_manager_new("base-data-directory", storage.c_str(),
                                                           "base-cache-directory", cache.c_str(), nullptr));
  // The web process lets go of what it no longer draws (decoded pictures whose rows left the page,
  // dead cache entries) once it holds more than 460 MiB rather than at a third of the machine's
  // memory; past 610 MiB it also drops decoded data still in use and collects its garbage. It is
  // never killed for its size. It checks every half minute, as the engine does by itself: each
  // check reads the process's whole memory map (/proc/self/smaps, some 1,700 mappings once the page
  // has run, 20-40 ms of CPU), which at a check every ten seconds was most of what the program
  // cost at rest beyond the bare engine.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMiB);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.45);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.6);
  webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryPollIntervalS);
  auto* web = static_cast<WebKitWebContext*>(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                                          "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (const std::filesystem::path extensions = web_extensions_folder(); !extensions.empty())
    webkit_web_context_set_web_extensions_directory(web, extensions.c_str());
  const std::string scheme(kLocalScheme);
  webkit_web_context_register_uri_scheme(web, scheme.c_str(), answer_local_request,
                                         new LocalOrigin{&app, std::move(pageBytes)},
                                         [](gpointer local) { delete static_cast<LocalOrigin*>(local); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return web;
}

}  // namespace orv::shell
