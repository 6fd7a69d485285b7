/*
 * Exercises the way from a request path to an embedded asset: the key served, its decoded bytes,
 * its content type and, for HTML, a content security policy. The tests fill a Table with Brotli
 * streams, take an AssetProvider from it and hand that to resolve_asset_request() with a policy
 * and a path. A path without a usable asset is answered with /index.html, and nonce tokens in a
 * page are replaced by drawn numbers that the policy then lists. The provider works on views of
 * the Table's storage, so the Table has to outlive it.
 */
#include "context/assets/asset_request.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace orv::context {
namespace {

std::vector<std::uint8_t> brotli(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // Carries the buffer's capacity into the encoder and the compressed length out of it; the resize
  // below then cuts off the unused tail.
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

constexpr std::string_view kCsp = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'";
constexpr std::string_view kIndex = "<!doctype html><div id=\"root\"></div>";

// A small table built at run time: keys sorted, streams owned by the fixture.
class Table {
 public:
  Table(std::initializer_list<std::pair<std::string, std::vector<std::uint8_t>>> files,
        std::vector<PolicyHash> globalHashes = {})
      : hashes_(std::move(globalHashes)) {
    for (const auto& [key, stored] : files) {
      keys_.push_back(key);
      stored_.push_back(stored);
    }
    for (std::size_t i = 0; i < keys_.size(); ++i) entries_.push_back({keys_[i], stored_[i]});
    // Only the entries change places here. The deques keep insertion order, so after the sort
    // index i no longer pairs entries_ with keys_ and stored_.
    std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  }
  AssetProvider provider() const { return AssetProvider(AssetTable{entries_, hashes_, {}}); }

 private:
  // The entries view these strings and buffers instead of owning copies. site() constructs its
  // Table directly in the caller's variable, so those views stay on the storage of the object in
  // use.
  std::deque<std::string> keys_;
  std::deque<std::vector<std::uint8_t>> stored_;
  std::vector<AssetEntry> entries_;
  std::vector<PolicyHash> hashes_;
};

const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "rest";
// The explicit length is needed because the literal begins with a zero byte: read as a C string it
// would be empty.
const std::string kFont = std::string("\x00\x01\x00\x00", 4) + "glyphs";

Table site() {
  return Table({
      {"/index.html", brotli(kIndex)},
      {"/assets/app.css", brotli("body{}")},
      {"/assets/app.js", brotli("export {}")},
      {"/assets/fonts/Inter_400Regular.ttf", brotli(kFont)},
      {"/assets/icons3d/send.png", brotli(kPng)},
      {"/docs.html", brotli("<p>docs</p>")},
      {"/guide/index.html", brotli("<p>guide</p>")},
      {"/broken.js", {0x1b, 0x02, 0x00, 0xff, 0xff, 0xff}},
      {"/data/blob", brotli("plain bytes")},
  });
}

TEST(ResolveAssetRequest, MapsPathsToKeysWithFallbacksAndTypes) {
  struct Case {
    const char* path;
    const char* key;
    const char* type;
  };
  // The expected key is that of the asset served, not the path requested: /nothing/here.png
  // reports /index.html with type text/html. Escapes are decoded before the lookup, so
  // Inter%5F400Regular.ttf finds Inter_400Regular.ttf. A path with no asset of its own can still
  // reach a page: /docs finds /docs.html, and /guide finds /guide/index.html.
  const Case cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/assets/app.css", "/assets/app.css", "text/css"},
      {"/assets/app.css/", "/assets/app.css", "text/css"},
      {"/assets/app.js", "/assets/app.js", "text/javascript"},
      {"/assets/fonts/Inter%5F400Regular.ttf", "/assets/fonts/Inter_400Regular.ttf", "application/font-sfnt"},
      {"/assets/icons3d/send.png", "/assets/icons3d/send.png", "image/png"},
      {"/data/blob", "/data/blob", "application/octet-stream"},
      {"/docs", "/docs.html", "text/html"},
      {"/guide", "/guide/index.html", "text/html"},
      {"/assets//app.css", "/assets/app.css", "text/css"},
      {"/nothing/here.png", "/index.html", "text/html"},
      {"/broken.js", "/index.html", "text/html"},  // an undecodable stream counts as missing
      {"/../../etc/passwd", "/index.html", "text/html"},
      {"/%2e%2e/%2e%2e/etc/passwd", "/index.html", "text/html"},
      {"/assets/%FF.png", "/index.html", "text/html"},
  };
  const auto table = site();
  const auto provider = table.provider();
  for (const auto& c : cases) {
    auto response = resolve_asset_request(provider, kCsp, c.path);
    ASSERT_TRUE(response.ok()) << c.path;
    EXPECT_EQ(response.value().key, c.key) << c.path;
    EXPECT_EQ(response.value().contentType, c.type) << c.path;
    // A policy accompanies HTML and nothing else, and that includes image or script paths that
    // fell back to the index page. The string_view makes this compare text; two const char
    // pointers would compare addresses.
    EXPECT_EQ(response.value().csp.has_value(), std::string_view(c.type) == "text/html") << c.path;
  }
}

TEST(ResolveAssetRequest, ServesDecodedBytes) {
  const auto table = site();
  const auto provider = table.provider();
  EXPECT_EQ(text_of(resolve_asset_request(provider, kCsp, "/assets/app.css").value().bytes), "body{}");
  EXPECT_EQ(text_of(resolve_asset_request(provider, kCsp, "/").value().bytes), kIndex);
}

TEST(ResolveAssetRequest, FailsOnlyWithoutThePageFallback) {
  // The index entry exists but its bytes do not decode, so an unknown path has no usable fallback
  // left. The stylesheet is still served, since a direct hit does not need the page.
  const Table noPage({{"/assets/app.css", brotli("body{}")}, {"/index.html", {0x00, 0x01}}});
  const auto provider = noPage.provider();
  EXPECT_TRUE(resolve_asset_request(provider, kCsp, "/assets/app.css").ok());
  auto missing = resolve_asset_request(provider, kCsp, "/other");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "not found");
}

TEST(ResolveAssetRequest, PageWithoutTokensKeepsTheConfiguredPolicy) {
  const auto table = site();
  const auto provider = table.provider();
  const auto first = resolve_asset_request(provider, kCsp, "/index.html").value();
  const auto second = resolve_asset_request(provider, kCsp, "/index.html").value();
  // Without tokens nothing is added to the policy. The page is requested twice because a value
  // drawn per request would make the two answers differ.
  EXPECT_EQ(*first.csp, kCsp);
  EXPECT_EQ(*second.csp, *first.csp);
}

TEST(ResolveAssetRequest, DrawsANonceForEveryTokenAndAddsHashes) {
  const std::string page = std::string("<script nonce=\"") + std::string(kScriptNonceToken) +
                           "\"></script><script nonce=\"" + std::string(kScriptNonceToken) +
                           "\"></script><style nonce=\"" + std::string(kStyleNonceToken) + "\"></style>";
  // The hash is of the Script kind, so it is expected under script-src and not under style-src.
  const PolicyHash hash{PolicyHashKind::Script, "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='"};
  const Table table({{"/index.html", brotli(page)}}, {hash});
  // The generator increments before it returns, so the first draw is 42. The two script tokens get
  // 42 and 43 and the style token 44: a repeated token is not given the same nonce twice.
  std::uint64_t next = 41;
  auto response = resolve_asset_request(table.provider(), "default-src 'self'; script-src 'none'", "/", [&] {
                    return ++next;
                  }).value();
  EXPECT_EQ(text_of(response.bytes),
            "<script nonce=\"42\"></script><script nonce=\"43\"></script><style nonce=\"44\"></style>");
  // The configured script-src keeps its sources and gains 'self', both script nonces and the hash.
  // The configured policy has no style-src, so one is created; since it then overrides default-src
  // for styles, it needs its own 'self' beside the nonce.
  EXPECT_EQ(*response.csp,
            "default-src 'self'; script-src 'none' 'self' 'nonce-42' 'nonce-43' "
            "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='; style-src 'self' 'nonce-44'");
}

}  // namespace
}  // namespace orv::context
