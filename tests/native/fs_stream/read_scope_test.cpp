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
    EXPECT_EQ(resolved ? resolved.value().string() : resolved.error(), c.expect) << c.path;
  }
}

TEST(ReadScope, WithoutADataFolderOnlyGrantsAreRead) {
  ReadGrants grants;
  grants.grant("/tmp/shot.png");
  EXPECT_EQ(resolve_page_read("/tmp/shot.png", {}, grants).value(), "/tmp/shot.png");
  EXPECT_EQ(resolve_page_read("/tmp/other.png", {}, grants).error(), kReadScopeText);
  EXPECT_EQ(resolve_page_read("f", {}, grants).error(), "unknown path");
  EXPECT_EQ(resolve_page_read(std::string_view("/tmp/shot.png\0x", 15), {}, grants).error(),
            "Invalid argument (os error 22)");
}

}  // namespace
}  // namespace orv::fs_stream
