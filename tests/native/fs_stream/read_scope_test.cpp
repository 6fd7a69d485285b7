#include "fs_stream/read_scope.h"

#include <gtest/gtest.h>

#include "fs_stream/read_scope_cases.h"

namespace orv::fs_stream {
namespace {

TEST(ReadScope, CaseTable) {
  ReadGrants grants;
  orv::testing::grant_read_scope_cases(grants);
  for (const orv::testing::ReadScopeCase& c : orv::testing::kReadScopeCases) {
    const auto resolved = resolve_page_read(c.path, orv::testing::kReadScopeData, grants);
    EXPECT_EQ(resolved ? resolved.value().path.string() : resolved.error(), c.expect) << c.path;
  }
}

// A file below the data folder keeps the folder and its components, which are opened without
// following a link; a granted file, even one in the data folder, is opened as it was handed over.
TEST(ReadScope, BelowTheDataFolderTheComponentsAreKeptForTheLinkFreeOpen) {
  const std::filesystem::path data = orv::testing::kReadScopeData;
  ReadGrants grants;
  grants.grant((data / "orv-agents/picked.txt").string());
  const std::vector<std::string> below{"orv-agents", "f"};
  for (const std::string& path : {std::string("orv-agents/./a/../f"), (data / "orv-agents//f").string()}) {
    const auto resolved = resolve_page_read(path, data, grants);
    ASSERT_TRUE(resolved.ok()) << path;
    EXPECT_EQ(resolved.value().dataFolder, data) << path;
    EXPECT_EQ(resolved.value().below, below) << path;
  }
  const auto picked = resolve_page_read((data / "orv-agents/picked.txt").string(), data, grants);
  ASSERT_TRUE(picked.ok());
  EXPECT_TRUE(picked.value().dataFolder.empty());
  EXPECT_TRUE(picked.value().below.empty());
}

TEST(ReadScope, WithoutADataFolderOnlyGrantsAreRead) {
  ReadGrants grants;
  grants.grant("/tmp/shot.png");
  EXPECT_EQ(resolve_page_read("/tmp/shot.png", {}, grants).value().path, "/tmp/shot.png");
  EXPECT_EQ(resolve_page_read("/tmp/other.png", {}, grants).error(), kReadScopeText);
  EXPECT_EQ(resolve_page_read("f", {}, grants).error(), "unknown path");
  EXPECT_EQ(resolve_page_read(std::string_view("/tmp/shot.png\0x", 15), {}, grants).error(),
            "Invalid argument (os error 22)");
}

}  // namespace
}  // namespace orv::fs_stream
