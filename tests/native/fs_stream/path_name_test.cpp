/*
 * Checks how a path text is cut down to a file name, how that name is made fit to propose in a
 * save dialog, and which folder the dialog opens in. The name functions work on text alone and
 * treat both slash styles and Windows prefixes alike on any platform. The folder choice gets its
 * existence check as a function, so these tests never touch the disk.
 */
#include "fs_stream/path_name.h"

#include <gtest/gtest.h>

#include <set>

namespace orv::fs_stream {
namespace {

// Trailing separators and "." components are skipped, so "a/./." gives "a", but a final ".." gives
// no name at all. A drive such as "C:" or a server with its share counts as a root and not as a
// name. "..." is an ordinary name.
TEST(PathName, TakesTheLastComponentWithEitherSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"out/tables/report.csv", "report.csv"},
      {"C:\\tmp\\a.md", "a.md"},
      {"notes/", "notes"},
      {"..", ""},
      {"a/..", ""},
      {"", ""},
      {"/", ""},
      {"C:", ""},
      {"C:\\", ""},
      {"\\\\server\\share\\", ""},
      {"\\\\server\\share\\x.txt", "x.txt"},
      {"a/./.", "a"},
      {"mixed\\dir/file.txt", "file.txt"},
      {"/home/u/clip.png", "clip.png"},
      {"clip.png", "clip.png"},
      {"a//b//", "b"},
      {"...", "..."},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(last_path_component(text), name) << text;
}

TEST(PathName, ReplacesInvalidUtf8) {
  // The stray 0xFF becomes one replacement character (EF BF BD), and the cut-off sequence E2 82
  // becomes one as well, not one for each byte. The valid Cyrillic name below passes unchanged.
  EXPECT_EQ(last_path_component("dir/b\xFFz\xE2\x82"), "b\xEF\xBF\xBDz\xEF\xBF\xBD");
  EXPECT_EQ(last_path_component("dir/\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.pdf"),
            "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.pdf");
}

TEST(PathName, ProposedSaveNamesAreNeverHidden) {
  // All leading dots are removed after the last component is taken, so "..profile" gives "profile"
  // and "..." leaves nothing. Dots elsewhere stay, as in "a.b.".
  const std::pair<const char*, const char*> cases[] = {
      {".bashrc", "bashrc"},
      {"dir/..profile", "profile"},
      {"...", ""},
      {"..", ""},
      {"a/.", "a"},
      {"report.csv", "report.csv"},
      {"x/.config/autostart.desktop", "autostart.desktop"},
      {"a.b.", "a.b."},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(proposed_save_name(text), name) << text;
}

TEST(PathName, TheSaveDialogOpensInTheDownloadFolder) {
  const std::set<std::filesystem::path> folders{"/home/u", "/home/u/Downloads", "/home/u/Загрузки"};
  const auto exists = [&](const std::filesystem::path& p) { return folders.count(p) > 0; };
  EXPECT_EQ(save_dialog_folder("/home/u/Загрузки", "/home/u", exists), std::filesystem::path("/home/u/Загрузки"));
  // unset, relative or missing XDG folder: "Downloads" in the home folder
  EXPECT_EQ(save_dialog_folder(nullptr, "/home/u", exists), std::filesystem::path("/home/u/Downloads"));
  EXPECT_EQ(save_dialog_folder("Загрузки", "/home/u", exists), std::filesystem::path("/home/u/Downloads"));
  EXPECT_EQ(save_dialog_folder("/home/u/gone", "/home/u", exists), std::filesystem::path("/home/u/Downloads"));
  // no download folder: the home folder, never the working folder
  const std::set<std::filesystem::path> bare{"/home/u"};
  // With only the home folder present, both the given folder and the "Downloads" fallback fail,
  // which leaves home as the last choice.
  const auto homeOnly = [&](const std::filesystem::path& p) { return bare.count(p) > 0; };
  EXPECT_EQ(save_dialog_folder(nullptr, "/home/u", homeOnly), std::filesystem::path("/home/u"));
  EXPECT_EQ(save_dialog_folder("/home/u/gone", "/home/u", homeOnly), std::filesystem::path("/home/u"));
  EXPECT_EQ(save_dialog_folder(nullptr, "home/u", homeOnly), std::nullopt);
  // nothing exists: the toolkit's default
  EXPECT_EQ(save_dialog_folder("/nope", "/none", exists), std::nullopt);
  EXPECT_EQ(save_dialog_folder(nullptr, nullptr, exists), std::nullopt);
}

}  // namespace
}  // namespace orv::fs_stream
