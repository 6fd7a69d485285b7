/*
 * Answers a page request from the asset table. resolve_asset_request decodes the path, builds four
 * candidate keys with asset_key and serves the first that fetch_asset can deliver, typed by
 * content_type_for. HTML also goes through prepare_page, which takes the page's hashes and the
 * nonce source and returns the text and policy to send.
 */
#include "context/assets/asset_request.h"

#include <sys/random.h>

#include <array>
#include <cstring>

#include "common/percent_decode.h"
#include "common/utf8.h"
#include "context/assets/page_policy.h"

namespace orv::context {
namespace {

std::string_view extension_of(std::string_view key) {
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension, while
  // "/a.tar.gz" has "gz".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return key.substr(dot + 1);
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view signature) {
  return bytes.size() >= signature.size() && std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

}  // namespace

std::uint64_t system_nonce() {
  std::uint64_t value = 0;
  auto* out = reinterpret_cast<unsigned char*>(&value);
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted with -1, so the loop runs until
  // the whole value is filled.
  while (filled < sizeof value) {
    const ssize_t got = getrandom(out + filled, sizeof value - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
  return value;
}

std::string asset_key(std::string_view decodedPath) {
  std::string key;
  std::size_t start = 0;
  // Empty components are dropped, so "docs//a/" becomes "/docs/a". After a trailing slash `start`
  // equals the size, where substr still returns an empty view.
  while (start <= decodedPath.size()) {
    const std::size_t end = std::min(decodedPath.find('/', start), decodedPath.size());
    const std::string_view component = decodedPath.substr(start, end - start);
    if (!component.empty()) {
      key += '/';
      key += component;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

std::string content_type_for(std::string_view key, std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kByExtension{{
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"csv", "text/csv"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
  }};
  // The extension decides first, because plain text formats carry no signature to recognise; the
  // match is case-sensitive.
  const auto extension = extension_of(key);
  for (const auto& [ext, type] : kByExtension)
    if (extension == ext) return std::string(type);

  // The first matching prefix wins. The signature that begins with a zero byte needs its explicit
  // length: read as a C string it would be empty and match any content.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kBySignature{{
      {"\x89PNG\r\n\x1A\n", "image/png"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"GIF8", "image/gif"},
      {std::string_view("\x00\x01\x00\x00", 4), "application/font-sfnt"},
      {"true", "application/font-sfnt"},
      {"OTTO", "application/font-sfnt"},
      {"wOFF", "font/woff"},
      {"wOF2", "font/woff2"},
      {"RIFF", "image/webp"},
  }};
  for (const auto& [signature, type] : kBySignature)
    if (starts_with(bytes, signature)) return std::string(type);
  return "application/octet-stream";
}

Result<AssetResponse> resolve_asset_request(const AssetProvider& assets, std::string_view csp, std::string_view path,
                                            const NonceSource& nonce) {
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode_lossy(path);
  if (decoded.empty()) decoded = "index.html";
  else if (decoded.front() == '/') decoded.erase(0, 1);

  // For "/docs/" these are "/docs", "/docs.html", "/docs/index.html" and "/index.html". The last
  // one lets an unknown path answer with the start page instead of failing.
  const std::string candidates[] = {asset_key(decoded), asset_key(decoded + ".html"),
                                    asset_key(decoded + "/index.html"), asset_key("index.html")};
  for (const auto& key : candidates) {
    auto bytes = assets.fetch_asset(key);
    // An entry that does not decode is passed over like a missing one.
    if (!bytes) continue;
    AssetResponse response{key, std::move(*bytes), {}, std::nullopt};
    response.contentType = content_type_for(key, response.bytes);
    if (key.ends_with(".html")) {
      // The hashes are those of the key that answered, which may be the fallback page rather than
      // the path asked for.
      const auto hashes = assets.page_csp_hashes(key);
      auto page =
          prepare_page(utf8_lossy({reinterpret_cast<const char*>(response.bytes.data()), response.bytes.size()}), csp,
                       hashes, nonce, kScriptNonceToken, kStyleNonceToken);
      response.bytes.assign(page.html.begin(), page.html.end());
      response.csp = std::move(page.csp);
    }
    return response;
  }
  return fail("not found");
}

}  // namespace orv::context
