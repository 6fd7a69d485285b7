/*
 * Checks saving a file the page hands over as base64 to a place the person chooses. A scripted
 * dialog takes the place of the real one: each test sets its answer first, then calls
 * save_artifact_file and looks at the result and the disk. The dialog is asked first, the content
 * is decoded next, and the file is opened last, so cancelled or malformed saves leave existing
 * files as they were.
 */
#include "fs_stream/save_artifact.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>

#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace orv::fs_stream {
namespace {

using orv::testing::read_bytes;
using orv::testing::write_bytes;

namespace fs = std::filesystem;

// Answers every dialog with the next scripted choice and remembers the proposed names.
class ScriptedDialog final : public SaveDialog {
 public:
  std::vector<std::string> proposed;
  // Must be set before a save is started, since calling an empty std::function throws.
  std::function<Result<std::optional<fs::path>>(const std::string&)> answer;

 protected:
  Result<std::optional<fs::path>> choose_impl(const std::string& proposedName) override {
    {
      // The lock covers the shared list alone and is released before the answer runs. Holding it
      // longer would make concurrent dialogs wait for each other.
      std::lock_guard lock(mutex_);
      proposed.push_back(proposedName);
    }
    return answer(proposedName);
  }

 private:
  std::mutex mutex_;
};

class SaveArtifact : public ::testing::Test {
 protected:
  orv::testing::TempFolder temp;
  ScriptedDialog dialog;
  void choose(const fs::path& path) {
    // The path is captured by value because the stored function outlives this call's argument.
    dialog.answer = [path](const std::string&) -> Result<std::optional<fs::path>> { return std::optional(path); };
  }
  void cancel() {
    // A cancelled dialog is a success with an empty choice, which is distinct from a dialog that
    // failed.
    dialog.answer = [](const std::string&) -> Result<std::optional<fs::path>> { return std::optional<fs::path>(); };
  }
};

TEST_F(SaveArtifact, ProposesTheLastComponentOfTheName) {
  cancel();
  for (const char* name : {"out/tables/report.csv", "C:\\tmp\\a.md", "notes/", "..", "", "C:\\", "x/.bashrc"}) {
    ASSERT_TRUE(save_artifact_file(dialog, name, "").ok());
  }
  EXPECT_EQ(dialog.proposed, (std::vector<std::string>{"report.csv", "a.md", "notes", "", "", "", "bashrc"}));
}

TEST_F(SaveArtifact, WritesTheDecodedBytesAndAnswersThePath) {
  choose(temp / "report.csv");
  auto saved = save_artifact_file(dialog, "x/report.csv", "YSxiCjEsMgo=");
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value(), (temp / "report.csv").string());
  EXPECT_EQ(read_bytes(temp / "report.csv"), "a,b\n1,2\n");
}

TEST_F(SaveArtifact, ReplacesAnExistingFileWithoutLeavingItsTail) {
  // The temporary stream closes at the end of this statement, so the old content is on disk before
  // the save. Saving empty content afterwards has to leave an empty file and not remove it.
  std::ofstream(temp / "a.md", std::ios::binary) << "a much longer old content";
  choose(temp / "a.md");
  ASSERT_TRUE(save_artifact_file(dialog, "a.md", "bmV3").ok());
  EXPECT_EQ(read_bytes(temp / "a.md"), "new");
  ASSERT_TRUE(save_artifact_file(dialog, "a.md", "").ok());
  EXPECT_TRUE(fs::exists(temp / "a.md"));
  EXPECT_EQ(fs::file_size(temp / "a.md"), 0u);
}

TEST_F(SaveArtifact, CancellingAnswersNullEvenForInvalidContent) {
  cancel();
  auto saved = save_artifact_file(dialog, "a.md", "not base64!");
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved.value(), std::nullopt);
}

TEST_F(SaveArtifact, InvalidContentIsNoticedAfterTheChoiceAndWritesNothing) {
  std::ofstream(temp / "kept.md", std::ios::binary) << "kept";
  choose(temp / "kept.md");
  // "YQ" lacks the "==" that its length requires. The file keeps its content, so decoding has to
  // succeed before the file is opened for writing.
  EXPECT_EQ(save_artifact_file(dialog, "a.md", "YQ").error(), "Invalid padding");
  EXPECT_EQ(read_bytes(temp / "kept.md"), "kept");
  choose(temp / "new.md");
  // The space is byte 32 at offset 1, and the message reports both numbers.
  EXPECT_EQ(save_artifact_file(dialog, "a.md", "Y Q==").error(), "Invalid symbol 32, offset 1.");
  EXPECT_FALSE(fs::exists(temp / "new.md"));
  EXPECT_EQ(dialog.proposed.size(), 2u);
}

TEST_F(SaveArtifact, DialogAndFileSystemFailuresCarryTheirTexts) {
  dialog.answer = [](const std::string&) -> Result<std::optional<fs::path>> { return fail("dialog broke"); };
  EXPECT_EQ(save_artifact_file(dialog, "a", "").error(), "dialog broke");
  choose("relative/place.txt");
  EXPECT_EQ(save_artifact_file(dialog, "a", "").error(), "the chosen location is not a local file path");
  // The parent folder does not exist, and saving reports that instead of creating it.
  choose(temp / "missing-folder" / "a.txt");
  EXPECT_EQ(save_artifact_file(dialog, "a", "").error(), "No such file or directory (os error 2)");
}

TEST_F(SaveArtifact, ConcurrentSavesEachGetTheirOwnAnswer) {
  dialog.answer = [this](const std::string& name) -> Result<std::optional<fs::path>> {
    // The pause makes the two saves overlap, so an answer kept in shared state could end up with
    // the wrong caller.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return std::optional(temp / name);
  };
  // std::launch::async forces a separate thread. The default policy may defer the work until get()
  // and run the saves one after the other.
  auto first = std::async(std::launch::async, [&] { return save_artifact_file(dialog, "one.txt", "MQ=="); });
  auto second = std::async(std::launch::async, [&] { return save_artifact_file(dialog, "two.txt", "Mg=="); });
  EXPECT_EQ(first.get().value(), (temp / "one.txt").string());
  EXPECT_EQ(second.get().value(), (temp / "two.txt").string());
  EXPECT_EQ(read_bytes(temp / "one.txt"), "1");
  EXPECT_EQ(read_bytes(temp / "two.txt"), "2");
}

}  // namespace
}  // namespace orv::fs_stream
