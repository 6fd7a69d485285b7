#include "fs_stream/path_name.h"

#include <gtest/gtest.h>

namespace orv::fs_stream {
namespace {

TEST(PathName, TakesTheLastComponentWithEitherSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"out/tables/report.csv", "report.csv"}, {"C:\\tmp\\a.md", "a.md"}, {"notes/", "notes"},
      {"..", ""}, {"a/..", ""}, {"", ""}, {"/", ""}, {"C:", ""}, {"C:\\", ""}, {"\\\\server\\share\\", ""},
      {"\\\\server\\share\\x.txt", "x.txt"}, {"a/./.", "a"}, {"mixed\\dir/file.txt", "file.txt"},
      {"/home/u/clip.png", "clip.png"}, {"clip.png", "clip.png"}, {"a//b//", "b"}, {"...", "..."},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(last_path_component(text), name) << text;
}

TEST(PathName, ReplacesInvalidUtf8) {
  EXPECT_EQ(last_path_component("dir/b\xFFz\xE2\x82"), "b\xEF\xBF\xBDz\xEF\xBF\xBD");
  EXPECT_EQ(last_path_component("dir/\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.pdf"),
            "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.pdf");
}

}  // namespace
}  // namespace orv::fs_stream
