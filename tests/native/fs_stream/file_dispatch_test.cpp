// The file commands and save_artifact_file as the page reaches them: JSON arguments through the
// dispatcher, bound by the host's command table to a temporary data folder and a scripted dialog.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "fs_stream/read_scope.h"
#include "fs_stream/save_artifact.h"
#include "support/file_bytes.h"
#include "support/host_dispatch.h"
#include "support/temp_folder.h"

namespace orv::fs_stream {
namespace {

namespace fs = std::filesystem;
using orv::testing::read_bytes;
using orv::testing::write_bytes;

// Holds every dialog open until the test has seen `expected` of them open at once.
class GatedDialog final : public SaveDialog {
 public:
  // Give exactly the number of saves the test starts. The wait has no timeout, so with fewer
  // callers it never ends.
  explicit GatedDialog(fs::path folder, int expected) : folder_(std::move(folder)), expected_(expected) {}

 protected:
  // Each caller counts itself in, wakes the others and sleeps until the count is reached. With 3
  // expected, two callers wait and the third finds its condition true at once and releases them.
  // If saves ran one after another, the first would block forever.
  Result<std::optional<fs::path>> choose_impl(const std::string& proposedName) override {
    std::unique_lock lock(mutex_);
    ++open_;
    changed_.notify_all();
    // Waiting releases the mutex, which is what lets the next caller in to raise the count.
    changed_.wait(lock, [&] { return open_ >= expected_; });
    // An empty optional inside a successful result means the user cancelled; it is not an error.
    if (proposedName == "cancel.txt") return std::optional<fs::path>();
    // The name is joined unchanged, so a folder part left in the proposal would show up in the
    // saved path.
    return std::optional(folder_ / proposedName);
  }

 private:
  fs::path folder_;
  int expected_;
  // Guarded by mutex_ and never lowered, so once the expected number is reached later dialogs pass
  // without waiting.
  int open_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
};

class FileDispatch : public ::testing::Test {
 protected:
  orv::testing::TempFolder temp;
  HostServices services() {
    HostServices host;
    // Only named here, not created: a test that needs the folder creates it or lets a write do so.
    host.dataFolder = temp / "data";
    return host;
  }
};

TEST_F(FileDispatch, AnswersCarrySortedKeysAndBareCounts) {
  const orv::testing::HostDispatch host(services());
  const CommandReply written =
      host.call("write_file_chunk", R"({"path":"orv-agents/a/f.txt","offset":0,"dataBase64":"YWJj","truncate":true})");
  EXPECT_TRUE(written.ok) << written.text;
  EXPECT_EQ(written.text, "3");
  EXPECT_EQ(read_bytes(temp / "data/orv-agents/a/f.txt"), "abc");

  // Nine bytes are asked for from offset 1 of a 3-byte file: 2 come back, and 1 + 2 = 3 marks the
  // end.
  const CommandReply chunk = host.call("read_file_chunk", R"({"path":"orv-agents/a/f.txt","offset":1,"length":9})");
  EXPECT_EQ(chunk.text, R"({"bytesRead":2,"dataBase64":"YmM=","eof":true,"totalSize":3})");
  const CommandReply hash = host.call("hash_file_sha256", R"({"path":"orv-agents/a/f.txt"})");
  EXPECT_EQ(
      hash.text,
      R"({"name":"f.txt","sha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad","sizeBytes":3})");
}

// Only regular files directly in the folder are listed, sorted by name: b.bin is written first but
// comes second, and the subfolder and the link are left out.
TEST_F(FileDispatch, ListsTheRegularFilesOfAPageFolderWithTheirSizes) {
  const orv::testing::HostDispatch host(services());
  // no folder yet: nothing listed, nothing created
  EXPECT_EQ(host.call("list_folder_files", R"({"path":"orv-agents/a/orv-files"})").text,
            R"({"files":[],"truncated":false})");
  EXPECT_FALSE(fs::exists(temp / "data/orv-agents"));
  fs::create_directories(temp / "data/orv-agents/a/orv-files");
  write_bytes(temp / "data/orv-agents/a/orv-files/b.bin", "12345");
  write_bytes(temp / "data/orv-agents/a/orv-files/a.png", "");
  fs::create_directories(temp / "data/orv-agents/a/orv-files/sub");
  write_bytes(temp / "outside.txt", "secret");
  fs::create_symlink(temp / "outside.txt", temp / "data/orv-agents/a/orv-files/link.txt");
  // The trailing slash is accepted; the same folder was named without it above.
  EXPECT_EQ(host.call("list_folder_files", R"({"path":"orv-agents/a/orv-files/"})").text,
            R"({"files":[{"name":"a.png","sizeBytes":0},{"name":"b.bin","sizeBytes":5}],"truncated":false})");

  fs::create_directories(temp / "data/orv-agents/linked");
  // The link leads to an allowed folder inside the data folder and is still refused: passing
  // through a link is enough, wherever it points.
  fs::create_directory_symlink(temp / "data/orv-agents/a/orv-files", temp / "data/orv-agents/linked/orv-files");
  // Listing uses the write scope, including its error text, so a folder the page may not write
  // below cannot be listed either. The two top folders themselves are refused as well.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"path":"orv-agents/linked/orv-files"})", "the path passes through a symbolic link"},
      {R"({"path":"orv-agents"})",
       "the page writes only to files below orv-agents/ and orv-archive/ in the data folder"},
      {R"({"path":"/tmp"})", "the page writes only to files below orv-agents/ and orv-archive/ in the data folder"},
      {R"({"path":"orv-agents/../keyring"})",
       "the page writes only to files below orv-agents/ and orv-archive/ in the data folder"},
      {R"({"path":"orv-agents/a/orv-files/b.bin"})", "Not a directory (os error 20)"},
      {R"({})",
       "invalid args `path` for command `list_folder_files`: command list_folder_files missing required key path"},
  };
  for (const auto& [args, text] : refused) {
    const CommandReply reply = host.call("list_folder_files", args);
    EXPECT_FALSE(reply.ok) << args;
    EXPECT_EQ(reply.text, text) << args;
  }
}

// Arguments are checked by type without conversion: 1 is not accepted for a boolean, nor -1 for an
// unsigned offset. Their messages name argument and command, while failures inside the command
// pass through with their own text.
TEST_F(FileDispatch, ArgumentAndBodyFailuresRejectWithTheirTexts) {
  const orv::testing::HostDispatch host(services());
  const std::pair<const char*, const char*> cases[] = {
      {R"({"path":"orv-agents/f","offset":-1,"dataBase64":"","truncate":true})",
       "invalid args `offset` for command `write_file_chunk`: invalid value: integer `-1`, expected u64"},
      {R"({"path":"orv-agents/f","offset":0,"dataBase64":"","truncate":1})",
       "invalid args `truncate` for command `write_file_chunk`: invalid type: integer `1`, expected a boolean"},
      {R"({"path":"orv-agents/f","offset":0,"dataBase64":""})",
       "invalid args `truncate` for command `write_file_chunk`: command write_file_chunk missing required key truncate"},
      {R"({"path":"orv-agents/f","offset":0,"dataBase64":"YQ","truncate":true})", "Invalid padding"},
      {R"({"path":"../f","offset":0,"dataBase64":"","truncate":true})",
       "the page writes only to files below orv-agents/ and orv-archive/ in the data folder"},
  };
  for (const auto& [args, text] : cases) {
    const CommandReply reply = host.call("write_file_chunk", args);
    EXPECT_FALSE(reply.ok) << args;
    EXPECT_EQ(reply.text, text) << args;
  }
  // Four of the rows name this file with truncate set, missing or mistyped; none of them may have
  // created it.
  EXPECT_FALSE(fs::exists(temp / "data/orv-agents/f"));
  EXPECT_EQ(host.call("read_file_chunk", R"({"path":"x","offset":0,"length":8388609})").text, "chunk exceeds 8 MiB");
  EXPECT_EQ(host.call("read_file_chunk", R"({"path":null,"offset":0,"length":1})").text,
            "invalid args `path` for command `read_file_chunk`: invalid type: null, expected a string");
}

TEST_F(FileDispatch, ReadsOutsideTheDataFolderNeedAGrantAndAnUnknownDataFolderRejectsRelativePaths) {
  // No data folder is set, so relative paths have nothing to resolve against. This local hides the
  // fixture's services().
  HostServices services;
  services.readGrants = std::make_shared<ReadGrants>();
  const orv::testing::HostDispatch host{services};
  write_bytes(temp / "abs.txt", "x");
  EXPECT_EQ(host.call("read_file_chunk", R"({"path":"rel","offset":0,"length":1})").text, "unknown path");
  // The path is pasted into the JSON unescaped, which works only while it contains no quote or
  // backslash.
  const std::string args = R"({"path":")" + (temp / "abs.txt").string() + R"(","offset":0,"length":1})";
  const std::string hashArgs = R"({"path":")" + (temp / "abs.txt").string() + R"("})";
  EXPECT_EQ(host.call("read_file_chunk", args).text, kReadScopeText);
  EXPECT_EQ(host.call("hash_file_sha256", hashArgs).text, kReadScopeText);
  EXPECT_EQ(host.call("read_file_chunk", R"({"path":"/etc/passwd","offset":0,"length":64})").text, kReadScopeText);
  // The grant is added after the dispatcher was built and reaches it because both hold the same
  // ReadGrants object.
  services.readGrants->grant((temp / "abs.txt").string());
  EXPECT_EQ(host.call("read_file_chunk", args).text, R"({"bytesRead":1,"dataBase64":"eA==","eof":true,"totalSize":1})");
}

TEST_F(FileDispatch, SavesProceedSideBySideEachWithItsOwnAnswer) {
  // Declared before the dispatcher, so it is destroyed after it; the host keeps only a raw
  // pointer. The 3 matches the three saves started below.
  GatedDialog dialog(temp.path(), 3);
  HostServices host = services();
  host.saveDialog = &dialog;
  const orv::testing::HostDispatch dispatch(host);
  auto first = dispatch.start("save_artifact_file", R"({"defaultName":"out/one.txt","contentBase64":"MQ=="})");
  // After JSON decoding the name is C:\two.txt. Only two.txt is kept, so a backslash separates
  // folders here just as a slash does.
  auto second = dispatch.start("save_artifact_file", R"({"defaultName":"C:\\two.txt","contentBase64":"Mg=="})");
  // A lone question mark is not valid base64, yet this save must succeed with null: once the
  // dialog is cancelled, the content no longer matters.
  auto third = dispatch.start("save_artifact_file", R"({"defaultName":"cancel.txt","contentBase64":"?"})");
  // The saved path comes back as a JSON string, hence the quotes around it.
  EXPECT_EQ(first.get().text, "\"" + (temp / "one.txt").string() + "\"");
  EXPECT_EQ(second.get().text, "\"" + (temp / "two.txt").string() + "\"");
  const CommandReply cancelled = third.get();
  EXPECT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.text, "null");
  EXPECT_EQ(read_bytes(temp / "one.txt"), "1");
  EXPECT_EQ(read_bytes(temp / "two.txt"), "2");
  // This call starts no fourth wait: the argument check rejects it, and the dialog's count is
  // already full.
  EXPECT_EQ(
      dispatch.call("save_artifact_file", R"({"defaultName":"a"})").text,
      "invalid args `contentBase64` for command `save_artifact_file`: command save_artifact_file missing required key contentBase64");
}

}  // namespace
}  // namespace orv::fs_stream
