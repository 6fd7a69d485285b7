#include "fs_stream/read_scope.h"

#include <gtest/gtest.h>

#include "fs_stream/data_path.h"

namespace orv::fs_stream {
namespace {

TEST(ReadScope, CaseTable) {
  ReadGrants grants;
  grants.grant("/tmp/.tmpAbC123.png");           // a screenshot taken here
  grants.grant("/home/u/Documents/./plan.pdf");  // a picked file, kept normalised
  grants.grant("relative/ignored.txt");          // never a grant: not absolute
  const std::filesystem::path data = "/home/u/.local/share/com.tavimor.desktop";
  struct Case {
    const char* path;
    const char* expect;  // the resolved path, or the refusal
  };
  const Case cases[] = {
      // Below the data folder, relative or absolute.
      {"orv-agents/a/f.bin", "/home/u/.local/share/com.tavimor.desktop/orv-agents/a/f.bin"},
      {"./bounds.json", "/home/u/.local/share/com.tavimor.desktop/bounds.json"},
      {"/home/u/.local/share/com.tavimor.desktop/orv-archive/x.zip",
       "/home/u/.local/share/com.tavimor.desktop/orv-archive/x.zip"},
      {"/home/u/.local/share/com.tavimor.desktop//orv-agents/./f", "/home/u/.local/share/com.tavimor.desktop/orv-agents/f"},
      {"../com.tavimor.desktop/f", kEscapeText},
      {"orv-agents/../../secret", kEscapeText},
      // Granted files, however they are spelt.
      {"/tmp/.tmpAbC123.png", "/tmp/.tmpAbC123.png"},
      {"/tmp/../tmp/.tmpAbC123.png", "/tmp/.tmpAbC123.png"},
      {"//tmp/.tmpAbC123.png", "/tmp/.tmpAbC123.png"},
      {"/home/u/Documents/plan.pdf", "/home/u/Documents/plan.pdf"},
      // Everything else the user can read.
      {"/etc/passwd", kReadScopeText},
      {"/home/u/.config/com.tavimor.desktop/vault.key", kReadScopeText},
      {"/tmp/.tmpOther1.png", kReadScopeText},
      {"/home/u/Documents/other.pdf", kReadScopeText},
      {"/relative/ignored.txt", kReadScopeText},
      {"/home/u/.local/share/com.tavimor.desktop", kReadScopeText},  // the folder itself
      {"/home/u/.local/share/com.tavimor.desktop-evil/f", kReadScopeText},
      {"/home/u/.local/share/com.tavimor.desktop/../../../.ssh/id_ed25519", kReadScopeText},
      {"/home/u/.local/share/com.tavimor.desktop/../com.tavimor.desktop/f",
       "/home/u/.local/share/com.tavimor.desktop/f"},
      {"/../etc/passwd", kReadScopeText},
      {"/", kReadScopeText},
  };
  for (const Case& c : cases) {
    const auto resolved = resolve_page_read(c.path, data, grants);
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
