/*
 * Runs FileCommands against real files in a temporary folder: chunked reads, SHA-256 hashes and
 * base64 chunk writes. The fixture hands its tests an empty data folder; a test lays out files
 * directly, calls a command, compares the answer or the literal error text, and often reads the
 * disk again to see what a refused or failed call left there. Reads and writes follow different
 * path rules: a read may reach the whole data folder plus granted absolute files, a write only
 * what lies below two subfolders. Much of what is checked is the order of the checks, shown by
 * inputs that break two rules at once.
 */
#include "fs_stream/file_chunks.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <fstream>

#include "common/base64.h"
#include "common/link_free_open.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace orv::fs_stream {
namespace {

using orv::testing::read_bytes;
using orv::testing::write_bytes;

namespace fs = std::filesystem;

// The data folder sits one level inside the temporary folder, so a test can put a real file beside
// it that counts as outside.
class Files : public ::testing::Test {
 protected:
  // Must stay above data: members are initialised in declaration order, and data is built from
  // temp.
  orv::testing::TempFolder temp;
  fs::path data = temp / "data";
  // The folder comes from a callable that returns a Result, so the lookup itself can fail. No read
  // grants are passed here.
  FileCommands files{[this]() -> Result<fs::path> { return data; }};

  void SetUp() override { fs::create_directories(data); }
};

// The end flag holds when offset plus bytesRead reaches totalSize, here 10. Offset 8 with length
// 100 yields 2 bytes, and 8 + 2 = 10 is the end; offset 0 with length 0 yields none and 0 < 10, so
// it is not.
TEST_F(Files, ReadsAnswerBytesSizeAndEofByOffsetPlusBytesRead) {
  write_bytes(data / "f.bin", "0123456789");
  struct Case {
    std::uint64_t offset;
    std::size_t length;
    const char* bytes;
    bool eof;
  };
  // An offset past the end is an empty success, not an error. The 1 << 62 row still fits a signed
  // 64-bit file offset; 1 << 63 does not and fails in a later test.
  const Case cases[] = {
      {0, 4, "0123", false}, {6, 4, "6789", true},
      {8, 100, "89", true},  {0, 0, "", false},
      {10, 0, "", true},     {10, 5, "", true},
      {99, 5, "", true},     {0, 10, "0123456789", true},
      {9, 1, "9", true},     {std::uint64_t{1} << 62, 3, "", true},
  };
  for (const auto& c : cases) {
    auto chunk = files.read_file_chunk("f.bin", c.offset, c.length);
    ASSERT_TRUE(chunk.ok()) << chunk.error();
    EXPECT_EQ(chunk.value().dataBase64, encode_base64(std::string_view(c.bytes))) << c.offset << "+" << c.length;
    EXPECT_EQ(chunk.value().bytesRead, std::string_view(c.bytes).size());
    EXPECT_EQ(chunk.value().totalSize, 10u);
    EXPECT_EQ(chunk.value().eof, c.eof) << c.offset << "+" << c.length;
    // The command's answer, written directly as text, is the record's JSON form.
    auto answer = files.read_file_chunk_answer("f.bin", c.offset, c.length);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), to_json(chunk.value()).dump());
  }
  EXPECT_EQ(files.read_file_chunk_answer("f.bin", 0, kLongestReadBytes + 1).error(), "chunk exceeds 8 MiB");
  // Compared with each other instead of a literal, so the two read variants cannot drift apart in
  // their failures.
  EXPECT_EQ(files.read_file_chunk_answer("missing.bin", 0, 1).error(),
            files.read_file_chunk("missing.bin", 0, 1).error());
}

// With a total size of 0, even offset 0 satisfies 0 + 0 >= 0, so the first read already reports
// the end.
TEST_F(Files, AnEmptyFileIsAtItsEndEverywhere) {
  write_bytes(data / "empty", "");
  for (const std::uint64_t offset : {0ull, 1ull, 1000ull}) {
    auto chunk = files.read_file_chunk("empty", offset, 16);
    ASSERT_TRUE(chunk.ok());
    EXPECT_EQ(chunk.value().totalSize, 0u);
    EXPECT_TRUE(chunk.value().eof);
  }
  auto hash = files.hash_file_sha256("empty");
  ASSERT_TRUE(hash.ok());
  EXPECT_EQ(hash.value().sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hash.value().sizeBytes, 0u);
}

TEST_F(Files, TheReadLimitIsCheckedBeforeTheFileSystem) {
  // Five bytes longer than the limit, so a read of the full 8388608 bytes succeeds and still stops
  // short of the end.
  const std::string big(8 * 1024 * 1024 + 5, 'q');
  write_bytes(data / "big", big);
  auto whole = files.read_file_chunk("big", 0, 8388608);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole.value().bytesRead, 8388608u);
  EXPECT_FALSE(whole.value().eof);
  EXPECT_EQ(files.read_file_chunk("big", 0, 8388609).error(), "chunk exceeds 8 MiB");
  // The file does not exist, yet the length is what gets reported: the limit is tested before
  // anything is opened.
  EXPECT_EQ(files.read_file_chunk("missing", 0, 8388609).error(), "chunk exceeds 8 MiB");
}

TEST_F(Files, ReadFailuresCarryTheSystemsText) {
  fs::create_directories(data / "folder");
  ::mkfifo((data / "pipe").c_str(), 0600);
  write_bytes(data / "f", "x");
  EXPECT_EQ(files.read_file_chunk("missing", 0, 1).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(files.read_file_chunk("folder", 0, 1).error(), "Is a directory (os error 21)");
  // A blocking open of a pipe without a writer would hang the test here.
  EXPECT_EQ(files.read_file_chunk("pipe", 0, 1).error(), "not a regular file");  // and does not block
  // The top bit makes this offset negative as a signed 64-bit value, which the system refuses.
  EXPECT_EQ(files.read_file_chunk("f", std::uint64_t{1} << 63, 1).error(), "Invalid argument (os error 22)");
  EXPECT_EQ(files.hash_file_sha256("missing").error(), "No such file or directory (os error 2)");
}

// A write answers with the number of decoded bytes, not the length of the base64 text. Missing
// parent folders are created on the way.
TEST_F(Files, WritesCreateTruncateAndLeaveZeroGaps) {
  const std::string path = "orv-agents/a1/media/x.bin";
  ASSERT_EQ(files.write_file_chunk(path, 0, "YWJjZGVm", true).value(), 6u);  // "abcdef"
  ASSERT_EQ(files.write_file_chunk(path, 2, "WFk=", false).value(), 2u);     // "XY" over "cd"
  EXPECT_EQ(read_bytes(data / path), "abXYef");
  // The file is 6 bytes long, so writing at 8 leaves bytes 6 and 7 as zeros and makes the size 9.
  ASSERT_EQ(files.write_file_chunk(path, 8, "Wg==", false).value(), 1u);  // past the end
  // The explicit length is needed: without it the string would end at the first zero byte.
  EXPECT_EQ(read_bytes(data / path), std::string("abXYef\0\0Z", 9));
  ASSERT_EQ(files.write_file_chunk(path, 5, "MTIz", true).value(), 3u);  // truncate, then at 5
  // The literal is split because "\0123" would be read as the octal escape \012 followed by a 3.
  // Five zeros and three digits make 8 bytes.
  EXPECT_EQ(read_bytes(data / path), std::string("\0\0\0\0\0"
                                                 "123",
                                                 8));
  ASSERT_EQ(files.write_file_chunk(path, 0, "", true).value(), 0u);  // empties
  EXPECT_EQ(read_bytes(data / path), "");
  ASSERT_EQ(files.write_file_chunk("orv-archive/new.bin", 0, "", false).value(), 0u);  // creates
  EXPECT_TRUE(fs::exists(data / "orv-archive/new.bin"));
}

// The process may grow no file past `bytes` while it lives: a write past it fails part way, as on a full disk.
class FileSizeLimit {
 public:
  // The limit and the signal handling belong to the whole process, so keep the object's life down
  // to the one write under test.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return EFBIG, so this has to
    // come before the limit is lowered.
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes. Lowering the hard one could not be undone by an unprivileged
    // process.
    const rlimit limit{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undone in reverse order: the limit goes back up before the signal regains its old handling.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  // A copy would restore the saved state a second time, possibly while another limit is in force.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_)(int) = SIG_DFL;
};

// After a write that fails part way, a truncating write leaves no file at all, while a later piece
// is cut back to the size the file had before. Bytes already written over inside the old size are
// not restored.
TEST_F(Files, AFailedWriteTakesBackWhatItAdded) {
  const std::string path = "orv-agents/a1/orv-files/x.bin";
  struct Case {
    const char* name;
    std::string before;  // the file before the write; empty for none
    std::uint64_t offset;
    bool truncate;
    bool leftOnDisk;
    std::string after;
  };
  // In the last row the file has 8 bytes and the limit is 8 + 4096 = 4104. Writing from offset 2
  // gets 4102 bytes down before it fails; cutting back to 8 leaves "ab" and six z.
  const std::vector<Case> cases = {
      {"a new file", "", 0, true, false, ""},
      {"a file written again from its start", "abcd", 0, true, false, ""},
      {"a later piece", "abcd", 4, false, true, "abcd"},
      {"a piece over the middle", "abcdefgh", 2, false, true, "abzzzzzz"},
  };
  // Far larger than the 4096 bytes of room each case gets, so no case can succeed.
  const std::string large(64 * 1024, 'z');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, so a row without earlier content really starts with no
    // file.
    fs::remove(data / path);
    if (!c.before.empty()) {
      ASSERT_TRUE(files.write_file_chunk(path, 0, encode_base64(c.before), true));
    }
    // The lambda is called at once, so the limit is lifted before the checks below run and before
    // the next case prepares its file.
    const auto written = [&] {
      const FileSizeLimit limit(c.before.size() + 4096);
      return files.write_file_chunk(path, c.offset, encode_base64(large), c.truncate);
    }();
    ASSERT_FALSE(written);
    // Error 27 is EFBIG, which proves that the size limit stopped the write and not some other
    // failure.
    EXPECT_NE(written.error().find("(os error 27)"), std::string::npos) << written.error();
    EXPECT_EQ(fs::exists(data / path), c.leftOnDisk);
    if (c.leftOnDisk) {
      EXPECT_EQ(read_bytes(data / path), c.after);
    }
  }
}

TEST_F(Files, WritesCreateOnlyTheFoldersBelowTheTwoInterfaceFolders) {
  // SetUp made this folder with default permissions. Removing it makes the command create it, so
  // its mode can be checked too.
  fs::remove_all(data);  // even the data folder comes into being for them
  ASSERT_TRUE(files.write_file_chunk("orv-archive/t1/d/e/f.zip", 0, "YQ==", true).ok());
  // The empty name stands for the data folder itself.
  for (const char* folder : {"", "orv-archive", "orv-archive/t1", "orv-archive/t1/d/e"}) {
    struct stat st {};
    ASSERT_EQ(::stat((data / folder).c_str(), &st), 0) << folder;
    // The mask drops the file type bits and keeps the permissions: the owner has full access,
    // group and others have none.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
}

TEST_F(Files, ThePageWritesOnlyBelowItsTwoFolders) {
  fs::create_directories(data / "webview" / "localstorage");
  write_bytes(data / "bounds.json", "[1,2,3,4]");
  write_bytes(data / "webview" / "localstorage" / "orv-app_localhost_0.localstorage", "kept");
  // An allowed folder must be the first component once dots are resolved, and something must
  // follow it. So "nested/orv-agents/f" fails on position, "orv-agents/../bounds.json" on where it
  // ends up, and "orv-agents" because it names the folder itself.
  const char* refused[] = {"bounds.json",
                           "./bounds.json",
                           "orv-agents/../bounds.json",
                           "webview/localstorage/orv-app_localhost_0.localstorage",
                           "webview/new",
                           "top-level.bin",
                           "other/f.bin",
                           "nested/orv-agents/f",
                           "orv-agents",
                           "orv-archive/",
                           ".",
                           "",
                           "../outside",
                           "orv-agents/../../outside"};
  for (const char* path : refused) {
    EXPECT_EQ(files.write_file_chunk(path, 0, "YQ==", true).error(), kWriteScopeText) << path;
  }
  // The refused calls asked for truncation, so an opened file would no longer hold its old
  // content.
  EXPECT_EQ(read_bytes(data / "bounds.json"), "[1,2,3,4]");
  EXPECT_EQ(read_bytes(data / "webview" / "localstorage" / "orv-app_localhost_0.localstorage"), "kept");
  EXPECT_FALSE(fs::exists(data / "other"));
  EXPECT_FALSE(fs::exists(data / "nested"));
  EXPECT_FALSE(fs::exists(data / "top-level.bin"));
  // Reads keep their rules: the data folder's own files can still be read.
  EXPECT_EQ(files.read_file_chunk("bounds.json", 0, 9).value().dataBase64, "WzEsMiwzLDRd");
}

TEST_F(Files, TheLargestWriteOffsetIsSixtyFourGibibytes) {
  // The bound is inclusive. An empty chunk tests it without putting data at that offset.
  ASSERT_EQ(files.write_file_chunk("orv-agents/edge", kLargestPageWriteOffset, "", true).value(), 0u);
  // At the largest 64-bit value, adding even one byte wraps to 0, so the offset has to be judged
  // by itself and not by offset plus length.
  for (const std::uint64_t offset :
       {kLargestPageWriteOffset + 1, std::uint64_t{1} << 40, std::uint64_t{1} << 63, ~std::uint64_t{0}}) {
    EXPECT_EQ(files.write_file_chunk("orv-agents/never", offset, "YQ==", false).error(), kWriteOffsetText) << offset;
  }
  EXPECT_FALSE(fs::exists(data / "orv-agents/never"));  // refused before the file is opened
}

TEST_F(Files, TheWriteLimitAndTheDecoderComeBeforeTheFileIsOpened) {
  const std::string exact = encode_base64(std::string(8388608, '\x5a'));
  // Base64 turns each started group of 3 bytes into 4 characters: 8388608 bytes make 2796203
  // groups, hence 11184812 characters.
  ASSERT_EQ(exact.size(), 11184812u);
  ASSERT_EQ(files.write_file_chunk("orv-agents/big", 0, exact, true).value(), 8388608u);

  // The first text is both too long and malformed, and the length is reported, so size is tested
  // before decoding. In "YR==" the R (character 82) sets bits that belong to no byte; Q would
  // leave them zero. The newline is character 10, and a lone fifth character carries only 6 bits.
  const std::pair<std::string, std::string> refused[] = {
      {exact + "A", "chunk too large"},
      {"YQ", "Invalid padding"},
      {"YR==", "Invalid last symbol 82, offset 1."},
      {"YWJj\nZGVm", "Invalid symbol 10, offset 4."},
      {"YWJjZ", "Invalid input length: 5"},
  };
  // The first path would show a folder created too early, the second an existing file truncated
  // too early.
  for (const auto& [text, message] : refused) {
    EXPECT_EQ(files.write_file_chunk("orv-agents/sub/never", 0, text, true).error(), message);
    EXPECT_EQ(files.write_file_chunk("orv-agents/big", 0, text, true).error(), message);
  }
  EXPECT_FALSE(fs::exists(data / "orv-agents/sub"));
  EXPECT_EQ(fs::file_size(data / "orv-agents/big"), 8388608u);  // not truncated
}

TEST_F(Files, RelativePathsResolveAgainstTheDataFolderNotTheWorkingFolder) {
  write_bytes(data / "only-in-data", "d");
  const fs::path cwd = fs::current_path();
  // The working folder is shared by the whole process. Results are collected first and asserted
  // after it is restored, because a failing ASSERT returns at once and would leave it changed.
  fs::current_path(temp.path());
  write_bytes(temp / "only-in-cwd", "c");
  auto inData = files.read_file_chunk("only-in-data", 0, 1);
  auto inCwd = files.read_file_chunk("only-in-cwd", 0, 1);
  // Folder x does not exist, so this opens only if "x/.." is folded away before the system sees
  // the path.
  auto dotted = files.read_file_chunk("./x/../only-in-data", 0, 1);
  fs::current_path(cwd);
  ASSERT_TRUE(inData.ok());
  EXPECT_EQ(inData.value().dataBase64, "ZA==");
  EXPECT_FALSE(inCwd.ok());
  ASSERT_TRUE(dotted.ok());
}

TEST_F(Files, AbsolutePathsAreReadOnlyWhenGrantedAndNeverWritten) {
  write_bytes(temp / "user-file.txt", "abc");
  write_bytes(temp / "other-file.txt", "xyz");
  const std::string absolute = (temp / "user-file.txt").string();
  const std::string other = (temp / "other-file.txt").string();
  // Shared with the command object, so a grant added after construction takes effect on the next
  // call.
  auto grants = std::make_shared<ReadGrants>();
  const FileCommands granting{[this]() -> Result<fs::path> { return data; }, grants};
  EXPECT_EQ(granting.read_file_chunk(absolute, 0, 10).error(), kReadScopeText);
  EXPECT_EQ(granting.hash_file_sha256(absolute).error(), kReadScopeText);
  grants->grant(absolute);
  auto chunk = granting.read_file_chunk(absolute, 0, 10);
  ASSERT_TRUE(chunk.ok()) << chunk.error();
  EXPECT_EQ(chunk.value().dataBase64, "YWJj");
  EXPECT_EQ(granting.hash_file_sha256(absolute).value().name, "user-file.txt");
  // A grant covers one file: its neighbour in the same folder stays refused.
  EXPECT_EQ(granting.read_file_chunk_answer(other, 0, 10).error(), kReadScopeText);
  // A grant is for reading only and does not widen where writes may go.
  EXPECT_EQ(granting.write_file_chunk(absolute, 0, "", true).error(), kWriteScopeText);
  EXPECT_EQ(read_bytes(temp / "user-file.txt"), "abc");
  // The data folder named absolutely reads like its relative form.
  write_bytes(data / "f.txt", "d");
  EXPECT_EQ(files.read_file_chunk((data / "f.txt").string(), 0, 1).value().dataBase64, "ZA==");
}

TEST_F(Files, NoPathClimbsOutOfTheDataFolder) {
  // The file really exists one level above the data folder, so a path that got through would read
  // it instead of failing as missing.
  write_bytes(temp / "secret", "s");
  for (const char* path : {"../secret", "orv-agents/../../secret", "a/b/../../../secret", ".."}) {
    EXPECT_EQ(files.read_file_chunk(path, 0, 1).error(), kEscapeText) << path;
    EXPECT_EQ(files.hash_file_sha256(path).error(), kEscapeText) << path;
    EXPECT_EQ(files.write_file_chunk(path, 0, "", true).error(), kWriteScopeText) << path;
  }
  EXPECT_EQ(read_bytes(temp / "secret"), "s");
}

// The writes are empty and truncating, so following a link would wipe the victim file. Links are
// tried as a middle folder, as the final file and as the top folder itself.
TEST_F(Files, SymbolicLinksDoNotLeadAWriteOutOfTheDataFolder) {
  const fs::path outside = temp / "outside";
  fs::create_directories(outside);
  write_bytes(outside / "victim", "keep");
  fs::create_directories(data / "orv-agents");
  fs::create_directory_symlink(outside, data / "orv-agents" / "dir-link");
  fs::create_symlink(outside / "victim", data / "orv-agents" / "file-link");
  fs::create_directory_symlink(outside, data / "orv-archive");

  EXPECT_EQ(files.write_file_chunk("orv-agents/dir-link/victim", 0, "", true).error(), kLinkText);
  EXPECT_EQ(files.write_file_chunk("orv-agents/dir-link/new/f", 0, "", true).error(), kLinkText);
  EXPECT_EQ(files.write_file_chunk("orv-agents/file-link", 0, "", true).error(), kLinkText);
  EXPECT_EQ(files.write_file_chunk("orv-archive/f", 0, "", true).error(), kLinkText);
  // A plain file where a folder should be is the system's failure.
  write_bytes(data / "orv-agents" / "plain", "p");
  EXPECT_EQ(files.write_file_chunk("orv-agents/plain/f", 0, "", true).error(), "Not a directory (os error 20)");
  EXPECT_EQ(read_bytes(outside / "victim"), "keep");
  // A default-constructed iterator marks the end, so this counts entries: only the victim, and no
  // "new" folder made through the link.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 1);
}

TEST_F(Files, AFolderLookupFailureIsTheCommandsFailure) {
  FileCommands lost{[]() -> Result<fs::path> { return fail("unknown path"); }};
  EXPECT_EQ(lost.read_file_chunk("f", 0, 1).error(), "unknown path");
  EXPECT_EQ(lost.write_file_chunk("orv-agents/f", 0, "", true).error(), "unknown path");
  EXPECT_EQ(lost.hash_file_sha256("f").error(), "unknown path");
  auto grants = std::make_shared<ReadGrants>();
  const FileCommands lostGranting{[]() -> Result<fs::path> { return fail("unknown path"); }, grants};
  write_bytes(temp / "abs", "a");
  // With no data folder to compare against, an absolute path without a grant gets the scope
  // refusal, not the lookup's own error.
  EXPECT_EQ(lostGranting.read_file_chunk((temp / "abs").string(), 0, 1).error(), kReadScopeText);
  grants->grant((temp / "abs").string());
  EXPECT_TRUE(lostGranting.read_file_chunk((temp / "abs").string(), 0, 1).ok());  // a granted file needs no lookup
}

TEST_F(Files, HashesStreamTheWholeFileAndNameItsLastComponent) {
  write_bytes(data / "clip.png", std::string(1000000, 'a'));
  auto hash = files.hash_file_sha256("clip.png");
  ASSERT_TRUE(hash.ok());
  EXPECT_EQ(hash.value().sha256, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(hash.value().sizeBytes, 1000000u);
  EXPECT_EQ(hash.value().name, "clip.png");
  EXPECT_EQ(files.hash_file_sha256((data / "clip.png").string()).value().name, "clip.png");
}

TEST(FileJson, KeysComeOutInAscendingOrder) {
  // The record is filled in declaration order, but the JSON is sorted by key, so dataBase64 comes
  // first here and second in the text.
  EXPECT_EQ(to_json(FileChunk{"YQ==", 1, 3, false}).dump(),
            R"({"bytesRead":1,"dataBase64":"YQ==","eof":false,"totalSize":3})");
  EXPECT_EQ(to_json(FileHash{"00", 0, "a"}).dump(), R"({"name":"a","sha256":"00","sizeBytes":0})");
}

}  // namespace
}  // namespace orv::fs_stream
