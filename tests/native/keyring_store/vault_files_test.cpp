/*
 * Exercises saving and opening a vault folder on a real file system, checking raw bytes,
 * permission bits and folder listings beside the returned results. A save writes the map as
 * compact JSON, seals it under a key derived from vault.key and the folder's path, and puts it in
 * vault.enc; a load goes the other way and clears leftover temporary files. Some tests damage the
 * files between the two, others seal their own plaintext to reach the JSON reader behind the
 * decryption. One kills a saving process at random moments to show that vault.enc is replaced
 * whole.
 */
#include "keyring_store/vault_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace orv::keyring {
namespace {

using orv::testing::read_bytes;
using orv::testing::write_bytes;

namespace fs = std::filesystem;
using orv::testing::TempFolder;

// lstat describes a link itself instead of its target, and st starts zeroed, so a path that does
// not exist gives 0.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// Directory iteration has no set order; sorting lets a test compare the whole listing with a
// literal, which also catches unexpected files.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class VaultFiles : public ::testing::Test {
 protected:
  TempFolder temp;
  // Neither level exists yet, so the first save has to create the parent too.
  fs::path folder = temp / "config" / "com.tavimor.desktop";
  const VaultMap map{{"b1", "secret"}, {"a0", std::nullopt}};
};

TEST_F(VaultFiles, SaveCreatesPrivateFolderAndFilesAndLoadsBack) {
  ASSERT_TRUE(save_vault(folder, map).ok());
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "vault.key"), 0600u);
  EXPECT_EQ(mode_of(folder / "vault.enc"), 0600u);
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"vault.enc", "vault.key"}));  // no temporary left
  EXPECT_EQ(read_bytes(folder / "vault.key").size(), 32u);

  const std::string text = write_vault_map(map);
  EXPECT_EQ(text, R"({"a0":null,"b1":"secret"})");
  // The 28 extra bytes are a nonce of 12 and an authentication tag of 16. Here 25 bytes of JSON
  // give a file of 53.
  EXPECT_EQ(read_bytes(folder / "vault.enc").size(), text.size() + 28);
  auto loaded = load_vault(folder);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded.value(), map);
}

TEST_F(VaultFiles, DecryptsToTheCompactTextUnderTheDerivedKey) {
  ASSERT_TRUE(save_vault(folder, map).ok());
  // Repeats by hand what a load does: the key file is only one input, and the folder's path goes
  // into the derivation too.
  const VaultKey key = derive_vault_key(read_bytes(folder / "vault.key"), folder.native());
  auto plain = open_vault(key, read_bytes(folder / "vault.enc"));
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_EQ(plain.value(), R"({"a0":null,"b1":"secret"})");
}

TEST_F(VaultFiles, EverySaveDrawsAFreshNonceAndKeepsTheKey) {
  ASSERT_TRUE(save_vault(folder, map).ok());
  const std::string key = read_bytes(folder / "vault.key");
  const std::string first = read_bytes(folder / "vault.enc");
  ASSERT_TRUE(save_vault(folder, map).ok());
  const std::string second = read_bytes(folder / "vault.enc");
  EXPECT_EQ(read_bytes(folder / "vault.key"), key);
  // The first 12 bytes are the nonce. The key stays the same between saves, so a repeated nonce
  // would weaken the encryption.
  EXPECT_NE(first.substr(0, 12), second.substr(0, 12));
  EXPECT_NE(first, second);
}

TEST_F(VaultFiles, NoFolderOrNoFileReadsAsEmptyAndCreatesNothing) {
  auto none = load_vault(folder);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().empty());
  EXPECT_FALSE(fs::exists(folder));
  fs::create_directories(folder);
  ASSERT_TRUE(load_vault(folder).ok());
  // An empty folder gets no key file either; a load creates one only when there is a vault.enc to
  // open.
  EXPECT_TRUE(names_in(folder).empty());
}

TEST_F(VaultFiles, ShortFilesAreInvalidAndChangedBytesFailAuthentication) {
  ASSERT_TRUE(save_vault(folder, map).ok());
  const std::string good = read_bytes(folder / "vault.enc");
  // Lengths 0 to 27 leave no room for nonce and tag, so they give the size error and not the
  // authentication one.
  for (std::size_t length = 0; length < 28; ++length) {
    write_bytes(folder / "vault.enc", good.substr(0, length));
    auto loaded = load_vault(folder);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "invalid vault") << length;
  }
  // One flipped bit at each position covers nonce, ciphertext and tag in turn.
  for (std::size_t at = 0; at < good.size(); ++at) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x01);
    write_bytes(folder / "vault.enc", bad);
    auto loaded = load_vault(folder);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "vault authentication failed") << at;
  }
}

// Both files are copied intact, so only the path differs, and with it the derived key.
TEST_F(VaultFiles, FilesCopiedToAnotherFolderDoNotOpen) {
  ASSERT_TRUE(save_vault(folder, map).ok());
  const fs::path other = temp / "elsewhere";
  fs::create_directories(other);
  fs::copy_file(folder / "vault.key", other / "vault.key");
  fs::copy_file(folder / "vault.enc", other / "vault.enc");
  auto loaded = load_vault(other);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "vault authentication failed");
}

// A load that finds vault.enc without its key writes a new key, under which the old file cannot
// authenticate.
TEST_F(VaultFiles, ALostKeyIsReplacedAndTheOldVaultNoLongerOpens) {
  ASSERT_TRUE(save_vault(folder, map).ok());
  fs::remove(folder / "vault.key");
  auto loaded = load_vault(folder);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "vault authentication failed");
  EXPECT_EQ(read_bytes(folder / "vault.key").size(), 32u);
  EXPECT_EQ(mode_of(folder / "vault.key"), 0600u);
}

TEST_F(VaultFiles, AKeyFileOfTheWrongLengthIsInvalidWheneverItIsNeeded) {
  for (const std::size_t length : {31u, 33u}) {
    // The previous round left a key of the wrong length, which would make this save fail.
    fs::remove_all(folder);
    ASSERT_TRUE(save_vault(folder, map).ok());
    const std::string enc = read_bytes(folder / "vault.enc");
    write_bytes(folder / "vault.key", std::string(length, 'k'));
    auto loaded = load_vault(folder);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "invalid vault key");
    auto saved = save_vault(folder, {});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "invalid vault key");
    EXPECT_EQ(read_bytes(folder / "vault.enc"), enc);  // the failed save left the old file
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"vault.enc", "vault.key"}));
  }
}

// The target holds exactly 32 bytes, so its length is not the reason for the failure: the link
// itself is refused.
TEST_F(VaultFiles, AKeyFileIsNeverFollowedThroughALink) {
  fs::create_directories(folder);
  const fs::path outside = temp / "outside.key";
  write_bytes(outside, std::string(32, 'x'));
  fs::create_symlink(outside, folder / "vault.key");
  auto saved = save_vault(folder, map);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_FALSE(fs::exists(folder / "vault.enc"));
}

TEST_F(VaultFiles, AFailedRenameKeepsTheOldVaultAndLeavesNoTemporary) {
  fs::create_directories(folder / "vault.enc" / "blocker");  // a folder where the file should go
  auto saved = save_vault(folder, map);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "failed to persist temporary file: Is a directory (os error 21)");
  // The key was written before the rename failed, so it stays; the temporary file does not.
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"vault.enc", "vault.key"}));
  EXPECT_TRUE(fs::is_directory(folder / "vault.enc" / "blocker"));
}

TEST_F(VaultFiles, APlaintextThatIsNotAMapFailsWithTheReadersText) {
  ASSERT_TRUE(save_vault(folder, map).ok());
  const VaultKey key = derive_vault_key(read_bytes(folder / "vault.key"), folder.native());
  // Sealed under the right key, so decryption succeeds and the error comes from the map reader.
  auto sealed = seal_vault(key, R"({"a":5})", std::vector<std::uint8_t>(12, 7));
  ASSERT_TRUE(sealed.ok());
  write_bytes(folder / "vault.enc", sealed.value());
  auto loaded = load_vault(folder);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "invalid type: number, expected a string or null for entry \"a\"");
}

TEST_F(VaultFiles, AnEmptyPlaintextGivesTheShortestFileWhichIsNoMap) {
  fs::create_directories(folder);
  // The folder has no key yet, so this call creates and stores the one that the load below uses.
  auto key = load_vault_key(folder);
  ASSERT_TRUE(key.ok());
  auto sealed = seal_vault(key.value(), "", std::vector<std::uint8_t>(12, 1));
  ASSERT_TRUE(sealed.ok());
  EXPECT_EQ(sealed.value().size(), 28u);
  write_bytes(folder / "vault.enc", sealed.value());
  auto loaded = load_vault(folder);
  ASSERT_FALSE(loaded.ok());
  EXPECT_NE(loaded.error(), "vault authentication failed");  // it decrypts; the JSON reader refuses it
}

// The number saved under "n"; -1 when the vault does not open.
long saved_number(const fs::path& folder) {
  // The load also clears leftover temporaries, which the kill test relies on. A missing entry or a
  // null mark gives -1 as well.
  auto loaded = load_vault(folder);
  if (!loaded || !loaded.value().contains("n") || !loaded.value().at("n")) return -1;
  return std::stol(*loaded.value().at("n"));
}

// A child saves ever larger numbers and reports each save that returned; it is killed at a random
// moment. The vault then holds the last reported number or the one in flight, and after that open
// nothing but the live vault and its key is left in the folder.
TEST_F(VaultFiles, AProcessKilledWhileSavingLeavesTheLastOrTheInFlightVaultAndNoCopy) {
  ASSERT_TRUE(save_vault(folder, {{"n", "0"}}).ok());
  std::mt19937 random(20261213);
  int copiesSeen = 0;
  for (int round = 0; round < 300; ++round) {
    const long start = saved_number(folder);
    ASSERT_GE(start, 0) << "round " << round;
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      // The child leaves this loop only by a kill or through _exit, which skips the destructors
      // and test reporting that belong to the parent.
      for (long n = start + 1;; ++n) {
        if (!save_vault(folder, {{"n", std::to_string(n)}})) ::_exit(1);
        // Reported only after the save returned, so the reports can lag one behind the file but
        // never run ahead of it.
        if (::write(report[1], &n, sizeof n) != sizeof n) ::_exit(1);
      }
    }
    ::close(report[1]);
    ::usleep(200 + random() % 4000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child failed in round " << round;
    long acknowledged = start;
    // With the parent's write end closed and the child gone, the read returns 0 after the last
    // report and the loop ends.
    for (long n = 0; ::read(report[0], &n, sizeof n) == sizeof n;) acknowledged = n;
    ::close(report[0]);
    // Has to come before saved_number, whose load removes the leftovers counted here.
    copiesSeen += names_in(folder).size() > 2;

    const long now = saved_number(folder);
    // A kill between a save and its report leaves one more than was acknowledged: with 8 reported,
    // 8 or 9 is right.
    EXPECT_TRUE(now == acknowledged || now == acknowledged + 1)
        << "round " << round << ": " << now << " after " << acknowledged << " was acknowledged";
    ASSERT_EQ(names_in(folder), (std::vector<std::string>{"vault.enc", "vault.key"})) << "round " << round;
  }
  RecordProperty("rounds_with_a_leftover_before_the_open", copiesSeen);
}

TEST_F(VaultFiles, OpeningRemovesLeftoverTemporaryFilesOnly) {
  ASSERT_TRUE(save_vault(folder, map).ok());
  const std::string older = read_bytes(folder / "vault.enc");
  for (const char* name : {".tmpA1b2C3", ".tmpzzzzzz"}) write_bytes(folder / name, older);
  // A leftover is .tmp plus six letters or digits: .tmpshort has only five, and .tmp-x-y-z has six
  // characters but with dashes among them.
  for (const char* name : {".tmpshort", ".tmp-x-y-z", "notes.txt"}) write_bytes(folder / name, "kept");
  ASSERT_TRUE(load_vault(folder).ok());
  EXPECT_EQ(names_in(folder),
            (std::vector<std::string>{".tmp-x-y-z", ".tmpshort", "notes.txt", "vault.enc", "vault.key"}));
}

}  // namespace
}  // namespace orv::keyring
