/*
 * Performs one blocking GET with libcurl and hands back the body, or a failure text. fetch_https
 * puts the limits on the handle before the transfer starts; libcurl then passes the data piece by
 * piece to append_body, which gathers it in a Body on fetch_https's stack. Afterwards the size
 * limit, the curl code and the HTTP status are judged in that order.
 */
#include "updater/https_fetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace orv::updater {
namespace {

constexpr char kUserAgent[] = "orv-desktop-update-check";

struct Body {
  std::string text;
  std::size_t cap = 0;
  bool overflow = false;
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* target) {
  auto* body = static_cast<Body*>(target);
  const std::size_t bytes = size * count;
  // With a cap of 262144 and 262000 bytes held, a piece of 144 bytes still fits and one of 145
  // sets the flag.
  if (body->text.size() + bytes > body->cap) {
    body->overflow = true;
    return 0;  // ends the transfer
  }
  body->text.append(data, bytes);
  return bytes;
}

void init_curl_once() {
  // Concurrent first fetches wait here until the one global initialisation is done.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

Result<std::string> fetch_https(const FetchRequest& request) {
  if (!request.url.starts_with("https://")) return fail("update manifest request refused: not an https address");
  init_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("update manifest request failed: cannot start a transfer");
  CURL* c = curl.get();
  Body body{{}, request.limits.maxBodyBytes, false};
  // Zeroed so that errors[0] tells later whether libcurl wrote a message of its own.
  char errors[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, request.limits.maxRedirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 is the value that makes libcurl match the certificate's name against the host.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.caFile.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.limits.connectTimeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.limits.totalTimeout.count()));
  // Stops early when the server announces its length; a body of unannounced length is caught by
  // append_body.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.limits.maxBodyBytes));
  // Keeps libcurl from using signals for its timeouts, which matters in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);

  const CURLcode code = curl_easy_perform(c);
  // A transfer stopped by append_body comes back as a plain write error, so the flag is looked at
  // first to name the real reason.
  if (body.overflow || code == CURLE_FILESIZE_EXCEEDED)
    return fail("update manifest request failed: the answer is larger than " +
                std::to_string(request.limits.maxBodyBytes) + " bytes");
  if (code == CURLE_UNSUPPORTED_PROTOCOL)
    return fail("update manifest request refused: a redirect leads away from https");
  if (code != CURLE_OK)
    return fail(std::string("update manifest request failed: ") + (errors[0] ? errors : curl_easy_strerror(code)));
  long status = 0;
  // libcurl also reports success for answers such as 404, so the status needs its own check.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299)
    return fail("update manifest request failed: the server answered status " + std::to_string(status));
  return std::move(body.text);
}

}  // namespace orv::updater
