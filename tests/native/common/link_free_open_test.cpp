/*
 * Builds small folder trees with symbolic links and checks that files and folders below an open
 * root are reached only by link-free paths. The same cases go through open_below and
 * open_below_by_walk, which must give the same result or error text.
 */
#include "common/link_free_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "support/temp_folder.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// openat2 and the walk a kernel without it takes answer alike.
TEST(LinkFreeOpen, TheKernelsResolutionAndTheWalkAgree) {
  orv::testing::TempFolder temp;
  const fs::path root = temp / "root";
  fs::create_directories(root / "a" / "b");
  fs::create_directories(temp / "outside");
  std::ofstream(root / "a" / "b" / "f") << "f";
  std::ofstream(temp / "outside" / "f") << "o";
  // The links cover a file as the last component, a folder on the way, a folder inside the root
  // and a missing target. Even inner-link, which never leaves the root, must be refused.
  fs::create_symlink(temp / "outside" / "f", root / "a" / "file-link");
  fs::create_directory_symlink(temp / "outside", root / "a" / "folder-link");
  fs::create_directory_symlink(root / "a", root / "inner-link");
  fs::create_symlink("missing", root / "a" / "dangling");
  struct Case {
    std::vector<std::string> components;
    const char* failure;  // empty when it opens
  };
  // No components at all name the root itself, which is refused as a directory.
  const Case cases[] = {
      {{"a", "b", "f"}, ""},
      {{"a", "file-link"}, kLinkText},
      {{"a", "folder-link", "f"}, kLinkText},
      {{"inner-link", "b", "f"}, kLinkText},
      {{"a", "dangling"}, kLinkText},
      {{"a", "missing"}, "No such file or directory (os error 2)"},
      {{"a", "b", "f", "g"}, "Not a directory (os error 20)"},
      {{"missing", "f"}, "No such file or directory (os error 2)"},
      {{}, "Is a directory (os error 21)"},
  };
  const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(rootFd, 0);
  // Takes ownership once the descriptor is known to be valid, so it is closed however the test
  // ends.
  const UniqueFd held(rootFd);
  for (const Case& c : cases) {
    for (const auto open : {&open_below, &open_below_by_walk}) {
      const auto file = open(rootFd, c.components, O_RDONLY);
      EXPECT_EQ(file ? std::string() : file.error(), c.failure) << c.components.size() << " " << (open == &open_below);
      if (file) {
        char byte = 0;
        EXPECT_EQ(::read(file.value().get(), &byte, 1), 1);
        // The file inside the root holds f and the one outside holds o, so this byte tells which
        // was opened.
        EXPECT_EQ(byte, 'f');
      }
    }
  }
}

TEST(LinkFreeOpen, FoldersAreMadePrivateOnlyWhenAskedAndNeverThroughALink) {
  orv::testing::TempFolder temp;
  const int rootFd = ::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(rootFd, 0);
  const UniqueFd held(rootFd);
  // Without the create flag a missing folder is an error and is not made.
  EXPECT_EQ(open_child_folder(rootFd, "new", false).error(), "No such file or directory (os error 2)");
  ASSERT_TRUE(open_child_folder(rootFd, "new", true).ok());
  struct stat st {};
  ASSERT_EQ(::stat((temp / "new").c_str(), &st), 0);
  // The new folder is open to its owner alone: 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::create_directory_symlink(temp / "new", temp / "link");
  // The link leads to a real folder and creation is allowed, yet the link itself is refused, for a
  // folder and for a file alike.
  EXPECT_EQ(open_child_folder(rootFd, "link", true).error(), kLinkText);
  EXPECT_EQ(open_child_file(rootFd, "link", O_RDONLY).error(), kLinkText);
}

}  // namespace
}  // namespace orv
