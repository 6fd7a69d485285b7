/*
 * Runs probe_file_stream against real temporary folders: a passing probe leaves exactly "abc" at
 * the path, and a failing one returns the operating system's text for the error.
 */
#include "fs_stream/stream_probe.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace orv::fs_stream {
namespace {

using orv::testing::read_bytes;
using orv::testing::write_bytes;

TEST(StreamProbe, PassesOnAFreshPathAndLeavesAbc) {
  orv::testing::TempFolder temp;
  ASSERT_TRUE(probe_file_stream(temp / "stream").ok());
  EXPECT_EQ(read_bytes(temp / "stream"), "abc");
}

TEST(StreamProbe, TruncatesWhatThePathHeldBefore) {
  orv::testing::TempFolder temp;
  // Longer than "abc" on purpose: overwriting without truncating would leave a tail. The unnamed
  // stream closes at the end of the statement, so the bytes are on file before the probe opens the
  // path.
  std::ofstream(temp / "stream", std::ios::binary) << "previous longer content";
  ASSERT_TRUE(probe_file_stream(temp / "stream").ok());
  EXPECT_EQ(read_bytes(temp / "stream"), "abc");
}

TEST(StreamProbe, AFailingStepGivesItsOwnText) {
  orv::testing::TempFolder temp;
  auto missing = probe_file_stream(temp / "no-folder" / "stream");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  std::filesystem::create_directory(temp / "dir");
  auto folder = probe_file_stream(temp / "dir");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace orv::fs_stream
