// No read the page can ask for follows a symbolic link below the data folder: the chunked read and
// the digest through the dispatcher, the scheme's GET and the page extension's message, all bound
// as the host binds them, refuse every link with one text. Links above the data folder and files
// the person picked keep working.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "common/link_free_open.h"
#include "fs_stream/page_bytes.h"
#include "lib/command_bindings.h"
#include "support/file_bytes.h"
#include "support/host_dispatch.h"
#include "support/temp_folder.h"

namespace orv::fs_stream {
namespace {

namespace fs = std::filesystem;
using orv::testing::write_bytes;

constexpr std::string_view kKey = "k3y";
constexpr std::string_view kOrigin = "orv-app://localhost";

// Builds the scheme's query for one path. Slashes stay as they are here and other special bytes
// are escaped, and the fixed length of 64 covers the small files these tests read.
std::string query_text(const std::string& path) {
  std::string query = "path=";
  for (const unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
      query.push_back(static_cast<char>(c));
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      query.append({'%', kHex[c >> 4], kHex[c & 15]});
    }
  }
  return query + "&offset=0&length=64";
}

// Every read path of the page, each answering its bytes or its refusal as text.
class PageReads {
 public:
  // Both members get a copy of the same shared pointer, so one grant reaches the dispatcher and
  // the raw byte routes alike. Moving it into the first initialiser would leave the second with
  // null.
  PageReads(const fs::path& dataFolder, std::shared_ptr<ReadGrants> grants)
      : host_(services(dataFolder, grants)),
        bytes_(std::string(kKey), std::string(kOrigin), page_file_commands(dataFolder, grants)) {}

  // Each field holds either content or the refusal text, so a test can compare all four routes
  // without looking at their status first.
  struct Answers {
    std::string chunk, hash, get, message;
  };

  Answers read(const std::string& path) const {
    const std::string args = nlohmann::json{{"path", path}, {"offset", 0}, {"length", 64}}.dump();
    const CommandReply chunk = host_.call("read_file_chunk", args);
    const CommandReply hash = host_.call("hash_file_sha256", nlohmann::json{{"path", path}}.dump());
    const PageBytesReply get = bytes_.answer({"GET", query_text(path), kKey, std::nullopt, {}});
    const auto message = bytes_.read({.key = kKey, .origin = kOrigin, .path = path, .offset = 0, .length = 64});
    // On success the chunk stays in base64 and the hash field holds the file's size, not its
    // digest. For a file containing "plain" the four answers are "cGxhaW4=", "5", "plain" and
    // "plain".
    return {chunk.ok ? nlohmann::json::parse(chunk.text)["dataBase64"].get<std::string>() : chunk.text,
            hash.ok ? std::to_string(nlohmann::json::parse(hash.text)["sizeBytes"].get<int>()) : hash.text, get.body,
            message ? message.value().bytes : message.error()};
  }

 private:
  static HostServices services(const fs::path& dataFolder, std::shared_ptr<ReadGrants> grants) {
    HostServices host;
    host.dataFolder = dataFolder;
    host.readGrants = std::move(grants);
    return host;
  }

  orv::testing::HostDispatch host_;
  PageBytes bytes_;
};

class ReadLinks : public ::testing::Test {
 protected:
  orv::testing::TempFolder temp;
  fs::path data = temp / "data";
  fs::path outside = temp / "outside";
  std::shared_ptr<ReadGrants> grants = std::make_shared<ReadGrants>();

  // The targets outside the data folder really exist and are readable, so a refused link cannot be
  // mistaken for a missing file. If a route did follow one, "secret" would show up in its answer.
  void SetUp() override {
    fs::create_directories(outside / "deeper");
    write_bytes(outside / "id_rsa", "secret");
    write_bytes(outside / "deeper" / "id_rsa", "secret");
    fs::create_directories(data / "orv-agents" / "a");
    fs::create_directories(data / "orv-archive");
    write_bytes(data / "bounds.json", "[1,2,3,4]");
    write_bytes(data / "orv-agents" / "a" / "plain.txt", "plain");
  }
};

TEST_F(ReadLinks, EveryReadPathRefusesEveryLinkBelowTheDataFolder) {
  fs::create_symlink(outside / "id_rsa", data / "orv-agents" / "key");            // a file link
  fs::create_symlink("/etc/passwd", data / "orv-agents" / "passwd");              // to a system file
  fs::create_symlink("/proc/self/environ", data / "orv-archive" / "environ");     // to the process's own
  fs::create_directory_symlink(outside, data / "orv-agents" / "a" / "folder");    // a folder link
  fs::create_directory_symlink(outside, data / "orv-archive" / "middle");         // in the middle
  fs::create_symlink(data / "bounds.json", data / "orv-agents" / "inside");       // even back inside
  fs::create_symlink("../bounds.json", data / "orv-agents" / "relative-inside");  // relative target
  fs::create_directory_symlink(data / "orv-agents", data / "agents");             // the first step
  // Covers links as the last, a middle and the first component. "agents/a/plain.txt" leads to a
  // file that reads normally under its real name, so the link alone causes the refusal. In
  // "./orv-agents/x/../key" the folder x does not exist: the dots are resolved in the text first,
  // which leaves the link orv-agents/key. The last two entries spell linked paths absolutely.
  const std::string linked[] = {
      "orv-agents/key",
      "orv-agents/passwd",
      "orv-archive/environ",
      "orv-agents/a/folder/id_rsa",
      "orv-archive/middle/deeper/id_rsa",
      "orv-agents/inside",
      "orv-agents/relative-inside",
      "agents/a/plain.txt",
      "./orv-agents/x/../key",
      (data / "orv-agents/key").string(),
      (data / "orv-archive/middle/deeper/id_rsa").string(),
  };
  const PageReads reads(data, grants);
  for (const std::string& path : linked) {
    const auto answers = reads.read(path);
    EXPECT_EQ(answers.chunk, kLinkText) << path;
    EXPECT_EQ(answers.hash, kLinkText) << path;
    EXPECT_EQ(answers.get, kLinkText) << path;
    EXPECT_EQ(answers.message, kLinkText) << path;
  }
  // The same folder's plain files still read, relative or absolute.
  for (const std::string& path : {std::string("orv-agents/a/plain.txt"), (data / "orv-agents/a/plain.txt").string()}) {
    // Guards against a check that refuses too much: the folder is the one that also contains a
    // link, and its plain file has to come through on all four routes.
    const auto answers = reads.read(path);
    EXPECT_EQ(answers.chunk, "cGxhaW4=") << path;
    EXPECT_EQ(answers.hash, "5") << path;
    EXPECT_EQ(answers.get, "plain") << path;
    EXPECT_EQ(answers.message, "plain") << path;
  }
}

TEST_F(ReadLinks, ALinkAboveTheDataFolderAndAPickedLinkStillRead) {
  // Here the data folder's own path is a link. The ban covers components below the folder, so the
  // folder itself has to be opened with links followed.
  fs::create_directory_symlink(data, temp / "data-link");
  fs::create_symlink(outside / "id_rsa", temp / "picked-link");
  // The grant names the link and not its target. The link lies outside the data folder, so the
  // grant is what makes it readable, and it is then followed to the six bytes of "secret".
  grants->grant((temp / "picked-link").string());
  const PageReads reads(temp / "data-link", grants);
  for (const std::string& path :
       {std::string("orv-agents/a/plain.txt"), (temp / "data-link/orv-agents/a/plain.txt").string()}) {
    EXPECT_EQ(reads.read(path).message, "plain") << path;
  }
  const auto picked = reads.read((temp / "picked-link").string());
  EXPECT_EQ(picked.chunk, "c2VjcmV0");
  EXPECT_EQ(picked.hash, "6");
  EXPECT_EQ(picked.get, "secret");
  EXPECT_EQ(picked.message, "secret");
}

TEST_F(ReadLinks, OtherFailuresKeepTheSystemsText) {
  const PageReads reads(data, grants);
  // Opening without following links can fail for other reasons, and those must not be reported as
  // links. A missing file, a plain file used as a folder and a folder read as a file each keep
  // their own system message.
  const struct {
    const char* path;
    const char* text;
  } cases[] = {
      {"orv-agents/missing", "No such file or directory (os error 2)"},
      {"orv-agents/a/plain.txt/below", "Not a directory (os error 20)"},
      {"orv-agents/a", "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    const auto answers = reads.read(c.path);
    EXPECT_EQ(answers.chunk, c.text) << c.path;
    EXPECT_EQ(answers.message, c.text) << c.path;
  }
}

}  // namespace
}  // namespace orv::fs_stream
