// Request paths of the local origin (query and fragment already cut, percent-escapes still in
// them) against a small table: the page with its nonce placeholders, a script and an asset. Every
// answer comes from the table and is one of its keys.
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "context/assets/asset_request.h"

namespace {

std::vector<std::uint8_t> compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

struct Table {
  std::vector<std::uint8_t> page = compress(
      "<!doctype html><script nonce=\"__ORV_SCRIPT_NONCE__\" src=\"/assets/app.js\"></script>"
      "<style nonce=\"__ORV_STYLE_NONCE__\"></style>");
  std::vector<std::uint8_t> script = compress("console.log(1)");
  std::vector<std::uint8_t> icon = compress("\x89PNG\r\n\x1a\n");
  std::vector<orv::context::AssetEntry> entries{{"/assets/app.js", script}, {"/icon.png", icon}, {"/index.html", page}};
  orv::context::AssetProvider provider{orv::context::AssetTable{entries, {}, {}}};
};

constexpr std::string_view kCsp =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' asset: data: blob:";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Table table;
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  auto response = orv::context::resolve_asset_request(table.provider, kCsp, path, [] { return std::uint64_t{42}; });
  if (!response) return 0;
  const std::string& key = response.value().key;
  if (key != "/assets/app.js" && key != "/icon.png" && key != "/index.html") __builtin_trap();
  (void)orv::context::asset_key(path);
  return 0;
}
