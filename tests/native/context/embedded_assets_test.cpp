/*
 * Compares the embedded asset table with the UI build folder ORV_UI_DIST, then requests assets
 * through resolve_asset_request() as a page would. Each test puts its own AssetProvider over
 * embedded_asset_table(). The path test joins a fixed list of names with the URLs found in the
 * embedded stylesheets and demands an exact hit for each. The last test looks at the stored, still
 * compressed streams to see that identical files share one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "context/assets/asset_request.h"
#include "context/config/builtin_config.h"

namespace orv::context {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings untouched. A file that cannot be opened reads as empty and so
// shows up as a mismatch against any asset that has content.
std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedAssets, EveryEntryDecodesToTheBuiltFile) {
  const AssetProvider provider(embedded_asset_table());
  // The loop over the table cannot notice a built file that was never embedded. Comparing the
  // counts first closes that gap: with equal numbers and every entry matched to its file, none is
  // left out.
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(ORV_UI_DIST))
    if (entry.is_regular_file()) ++files;
  ASSERT_EQ(provider.list_assets().size(), files);
  for (const auto& entry : provider.list_assets()) {
    const auto decoded = provider.fetch_asset(entry.key);
    ASSERT_TRUE(decoded.has_value()) << entry.key;
    // The leading slash has to go, because joining a folder with an absolute path discards the
    // folder. The key /assets/icon.png thus becomes assets/icon.png below ORV_UI_DIST.
    EXPECT_EQ(*decoded, read_file(fs::path(ORV_UI_DIST) / std::string(entry.key.substr(1)))) << entry.key;
  }
}

TEST(EmbeddedAssets, ThePageIsServedWithTheConfiguredPolicy) {
  const AssetProvider provider(embedded_asset_table());
  const auto config = make_builtin_config();
  const auto page = resolve_asset_request(provider, config.csp, "/");
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page.value().contentType, "text/html");
  // A nonce token in the built page would add a nonce to the policy and break this equality.
  EXPECT_EQ(*page.value().csp, config.csp);
  const std::string html(page.value().bytes.begin(), page.value().bytes.end());
  EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(html.find("/assets/favicon.png"), std::string::npos);
}

// The paths the pages, their stylesheet and their screens ask for by name.
std::vector<std::string> named_asset_paths() {
  std::vector<std::string> paths = {"/assets/favicon.png",
                                    "/assets/icon.png",
                                    "/assets/mascot-cut.png",
                                    "/assets/mascot-mono.png",
                                    "/assets/mascot-gear-cut.png",
                                    "/assets/backgrounds/mascot-cut.png",
                                    "/assets/backgrounds/mascot-mono.png",
                                    "/assets/backgrounds/vice-dark.png",
                                    "/assets/backgrounds/vice-light.png",
                                    "/assets/backgrounds/grain.png",
                                    "/assets/fonts/Inter-LICENSE.txt",
                                    "/assets/fonts/Literata-LICENSE.txt",
                                    "/assets/icons-LICENSE.txt"};
  for (const char* font : {"Inter_400Regular", "Inter_600SemiBold", "Inter_700Bold", "Literata_400Regular",
                           "Literata_600SemiBold", "Literata_700Bold"})
    paths.push_back(std::string("/assets/fonts/") + font + ".ttf");
  for (const char* provider :
       {"anthropic", "claude", "deepseek", "gemini", "minimax", "ollama", "openai", "qwen", "vllm"})
    paths.push_back(std::string("/assets/providers/") + provider + ".png");
  // Every style folder has to hold the full set of icons: 6 styles times 30 names give 180 paths,
  // such as /assets/icons-vice/mail.png. A name added here therefore needs an image in all six
  // folders.
  for (const char* style :
       {"icons3d", "icons-glass3d-dark", "icons-glass3d-light", "icons-neon-dark", "icons-neon-light", "icons-vice"})
    for (const char* name :
         {"about",    "agents",    "appearance", "camera",   "channels", "chats",    "clipboard", "commands",
          "compress", "files",     "hangup",     "language", "live",     "mail",     "model",     "new_chat",
          "notify",   "paperclip", "reasoning",  "security", "send",     "settings", "speaker",   "stop",
          "telegram", "trash",     "undo",       "usage",    "voice",    "whatsapp"})
      paths.push_back(std::string("/assets/") + style + "/" + name + ".png");
  return paths;
}

std::string expected_type(const std::string& path) {
  if (path.ends_with(".png")) return "image/png";
  if (path.ends_with(".ttf")) return "application/font-sfnt";
  return "text/plain";
}

TEST(EmbeddedAssets, EveryNamedPathAnswersItsOwnBytesWithItsType) {
  const AssetProvider provider(embedded_asset_table());
  const auto config = make_builtin_config();
  std::vector<std::string> paths = named_asset_paths();
  // Whatever the built stylesheet names (fonts, the sunset background) must be there too.
  for (const auto& entry : provider.list_assets()) {
    if (!entry.key.ends_with(".css")) continue;
    const auto css = provider.fetch_asset(entry.key);
    ASSERT_TRUE(css.has_value());
    const std::string text(css->begin(), css->end());
    // The first group captures the path without its optional quotes, so url("/assets/a.png")
    // yields /assets/a.png. References that do not start with /assets/, such as data URLs, are
    // passed over.
    const std::regex url(R"(url\(["']?(/assets/[^"')]+)["']?\))");
    // The iterator refers to both the text and the regex while it runs, so they are named
    // variables and not temporaries.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), url); it != std::sregex_iterator(); ++it)
      paths.push_back((*it)[1].str());
  }
  for (const auto& path : paths) {
    const auto answer = resolve_asset_request(provider, config.csp, path);
    ASSERT_TRUE(answer.ok()) << path;
    // A successful answer alone proves little, since an unknown path is answered with the index
    // page. A missing /assets/icon.png would come back with the key /index.html and fail here.
    EXPECT_EQ(answer.value().key, path);
    EXPECT_FALSE(answer.value().csp.has_value()) << path;
    // A stylesheet can name other kinds of file, for which expected_type() would answer
    // text/plain, so the type is compared for these three extensions only.
    if (path.ends_with(".png") || path.ends_with(".ttf") || path.ends_with(".txt")) {
      EXPECT_EQ(answer.value().contentType, expected_type(path)) << path;
    }
  }
}

TEST(EmbeddedAssets, FilesWithTheSameBytesShareOneStoredStream) {
  const AssetProvider provider(embedded_asset_table());
  // Returns a view of the stored stream, not a copy, so that the addresses compared below are
  // those in the table.
  const auto stored = [&](std::string_view key) -> std::span<const std::uint8_t> {
    for (const auto& entry : provider.list_assets())
      if (entry.key == key) return entry.stored;
    // ASSERT macros cannot be used in a lambda that returns a value. The failure has to be
    // recorded because two missing names would both give an empty span and compare equal.
    ADD_FAILURE() << key << " is not in the table";
    return {};
  };
  for (const char* name : {"mascot-cut.png", "mascot-mono.png"}) {
    const auto top = stored(std::string("/assets/") + name);
    const auto copy = stored(std::string("/assets/backgrounds/") + name);
    // Equal addresses and lengths mean one stream; two separate copies with the same contents
    // would fail.
    EXPECT_EQ(top.data(), copy.data()) << name;
    EXPECT_EQ(top.size(), copy.size()) << name;
  }
  // Files that differ keep streams of their own.
  EXPECT_NE(stored("/assets/mascot-cut.png").data(), stored("/assets/mascot-mono.png").data());
}

}  // namespace
}  // namespace orv::context
