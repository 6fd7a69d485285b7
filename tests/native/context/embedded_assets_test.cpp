#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "context/assets/asset_request.h"
#include "context/config/builtin_config.h"

namespace orv::context {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedAssets, EveryEntryDecodesToTheBuiltFile) {
  const AssetProvider provider(embedded_asset_table());
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(ORV_UI_DIST))
    if (entry.is_regular_file()) ++files;
  ASSERT_EQ(provider.list_assets().size(), files);
  for (const auto& entry : provider.list_assets()) {
    const auto decoded = provider.fetch_asset(entry.key);
    ASSERT_TRUE(decoded.has_value()) << entry.key;
    EXPECT_EQ(*decoded, read_file(fs::path(ORV_UI_DIST) / std::string(entry.key.substr(1)))) << entry.key;
  }
}

TEST(EmbeddedAssets, ThePageIsServedWithTheConfiguredPolicy) {
  const AssetProvider provider(embedded_asset_table());
  const auto config = make_builtin_config();
  const auto page = resolve_asset_request(provider, config.csp, "/");
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page.value().contentType, "text/html");
  EXPECT_EQ(*page.value().csp, config.csp);
  const std::string html(page.value().bytes.begin(), page.value().bytes.end());
  EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(html.find("/assets/favicon.png"), std::string::npos);
}

}  // namespace
}  // namespace orv::context
