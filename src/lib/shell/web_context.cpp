#include "lib/shell/web_context.h"

#include <libsoup/soup.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "common/private_folder.h"
#include "context/assets/asset_request.h"
#include "lib/command_router.h"
#include "lib/local_origin.h"
#include "lib/shell/gobject_ref.h"

namespace orv::shell {
namespace {

void answer_local_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* app = static_cast<const context::AppContext*>(data);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (origin_of(uri) != kLocalOrigin) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  std::string_view path = uri.substr(kLocalOrigin.size());
  path = path.substr(0, path.find_first_of("?#"));
  auto response = context::resolve_asset_request(app->assets, app->config.csp, path);
  if (!response) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, response.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto& bytes = response.value().bytes;
  const gsize size = bytes.size();
  auto* owned = new std::vector<std::uint8_t>(std::move(bytes));
  GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
  GObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
  g_bytes_unref(body);
  GObjectRef<WebKitURISchemeResponse> reply(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_content_type(reply.get(), response.value().contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (response.value().csp) soup_message_headers_append(headers, "Content-Security-Policy", response.value().csp->c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

}  // namespace

bool is_local_page(const char* uri) { return uri && origin_of(uri) == kLocalOrigin; }

WebKitWebContext* create_web_context(const context::AppContext& app, const std::filesystem::path& dataFolder) {
  const std::string storage = (dataFolder / "webview").string();
  const std::string cache = (std::filesystem::path(g_get_user_cache_dir()) / app.config.identifier / "webview").string();
  // The page's storage (its local storage holds the settings and the agents' records) and cache are
  // for this user's eyes only: their folders are made 0700 before the engine fills them. Without a
  // home folder the page's storage lives for this run only.
  if (!dataFolder.empty()) {
    for (const std::string& folder : {storage, cache})
      if (auto made = make_private_folder(folder); !made) std::fprintf(stderr, "page storage: %s\n", made.error().c_str());
  }
  GObjectRef<WebKitWebsiteDataManager> data(
      dataFolder.empty() ? webkit_website_data_manager_new_ephemeral()
                         : webkit_website_data_manager_new("base-data-directory", storage.c_str(), "base-cache-directory",
                                                           cache.c_str(), nullptr));
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data.get());
  webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const std::string scheme(kLocalScheme);
  webkit_web_context_register_uri_scheme(web, scheme.c_str(), answer_local_request, const_cast<context::AppContext*>(&app),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return web;
}

}  // namespace orv::shell
