#include "keyring_store/credential_vault.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "keyring_store/entry_id.h"
#include "keyring_store/fake_credential_store.h"
#include "keyring_store/keyring_commands.h"
#include "keyring_store/vault_files.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace orv::keyring {
namespace {

using orv::testing::read_bytes;
using orv::testing::write_bytes;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Behaviour;
using testing::FakeCredentialStore;
using testing::ManualClock;

class Vault : public ::testing::Test {
 protected:
  orv::testing::TempFolder temp;
  fs::path folder = temp / "com.tavimor.desktop";
  FakeCredentialStore store;
  VaultLock lock;
  CredentialVault vault{store, lock};
  KeyringCommands commands{vault, [this]() -> Result<fs::path> { return folder; }};

  std::optional<std::string> get(const std::string& key) {
    auto got = commands.keyring_get("orv", key);
    EXPECT_TRUE(got.ok()) << got.error();
    return got.ok() ? got.value() : std::nullopt;
  }
  VaultMap vault_map() {
    auto map = load_vault(folder, &store);
    EXPECT_TRUE(map.ok()) << map.error();
    return map.ok() ? map.value() : VaultMap{};
  }
  std::string id(const std::string& key) { return credential_entry_id("orv", key); }
};

TEST_F(Vault, AWorkingStoreKeepsEverythingAndNoFileIsCreated) {
  ASSERT_TRUE(commands.keyring_set("orv", "k", "v1").ok());
  EXPECT_EQ(store.entries.at(id("k")), "v1");
  EXPECT_EQ(get("k"), "v1");
  ASSERT_TRUE(commands.keyring_delete("orv", "k").ok());
  EXPECT_EQ(get("k"), std::nullopt);
  ASSERT_TRUE(commands.keyring_delete("orv", "never-set").ok());  // not found in either layer
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(Vault, ARefusedWriteGoesToTheVaultWhichAnswersWithoutTheStore) {
  store.writes = Behaviour::Refuse;
  ASSERT_TRUE(commands.keyring_set("orv", "k", "v1").ok());
  EXPECT_TRUE(fs::exists(folder / "vault.key"));
  EXPECT_TRUE(fs::exists(folder / "vault.enc"));
  EXPECT_EQ(vault_map(), (VaultMap{{id("k"), "v1"}}));
  const int readsBefore = store.readCalls;
  EXPECT_EQ(get("k"), "v1");
  EXPECT_EQ(store.readCalls, readsBefore);
}

TEST_F(Vault, ASecretOverTheStoreLimitIsRefusedBeforeTheStoreIsAsked) {
  const std::string atLimit(1280, 'x');
  const std::string emoji = "\xF0\x9F\x94\x91";  // two UTF-16 code units
  std::string overLimit(1278, 'x');
  overLimit += emoji;
  overLimit += "x";
  ASSERT_TRUE(commands.keyring_set("orv", "a", atLimit).ok());
  EXPECT_EQ(store.writeCalls, 1);
  ASSERT_TRUE(commands.keyring_set("orv", "b", overLimit).ok());
  EXPECT_EQ(store.writeCalls, 2);  // the vault's wrapping key, never the secret
  EXPECT_EQ(store.entries.count(id("b")), 0u);
  EXPECT_EQ(vault_map(), (VaultMap{{id("b"), overLimit}}));
  EXPECT_EQ(get("b"), overLimit);
}

TEST_F(Vault, TheWrappingKeyLivesInTheStoreAndNoKeyFileIsWritten) {
  const std::string big(3000, 'b');  // refused before the store is asked: the vault keeps it
  ASSERT_TRUE(commands.keyring_set("orv", "big", big).ok());
  EXPECT_TRUE(fs::exists(folder / "vault.enc"));
  EXPECT_FALSE(fs::exists(folder / "vault.key"));
  const std::string key = store.entries.at(kVaultKeyEntry);
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(get("big"), big);
  // Whoever reads the folder alone cannot open the vault.
  const fs::path copy = temp / "copy" / "com.tavimor.desktop";
  fs::create_directories(copy.parent_path());
  fs::copy(folder, copy);
  EXPECT_EQ(load_vault(copy).error(), "vault authentication failed");
  EXPECT_EQ(load_vault(folder, &store).value(), (VaultMap{{id("big"), big}}));
}

TEST_F(Vault, AnOlderVaultKeyFileIsReadAndMovedIntoTheStore) {
  ASSERT_TRUE(save_vault(folder, {{id("k"), "from before"}}).ok());  // sealed with vault.key, as before
  ASSERT_TRUE(fs::exists(folder / "vault.key"));
  EXPECT_EQ(get("k"), "from before");
  EXPECT_FALSE(fs::exists(folder / "vault.key"));
  ASSERT_EQ(store.entries.at(kVaultKeyEntry).size(), 64u);
  EXPECT_EQ(load_vault(folder, &store).value(), (VaultMap{{id("k"), "from before"}}));
  ASSERT_TRUE(commands.keyring_set("orv", "k2", std::string(3000, 'z')).ok());
  EXPECT_EQ(get("k"), "from before");
  EXPECT_FALSE(fs::exists(folder / "vault.key"));
  // A store that will not take the key leaves the file where it is.
  orv::testing::TempFolder other;
  const fs::path folder2 = other / "com.tavimor.desktop";
  ASSERT_TRUE(save_vault(folder2, {{id("k"), "v"}}).ok());
  store.writes = Behaviour::Refuse;
  EXPECT_EQ(load_vault(folder2, &store).value(), (VaultMap{{id("k"), "v"}}));
  EXPECT_TRUE(fs::exists(folder2 / "vault.key"));
}

TEST_F(Vault, AStoreThatDoesNotAnswerForTheKeyFailsTheVaultAndChangesNothing) {
  ASSERT_TRUE(commands.keyring_set("orv", "big", std::string(3000, 'b')).ok());
  const std::string sealed = read_bytes(folder / "vault.enc");
  store.reads = Behaviour::Refuse;
  EXPECT_EQ(commands.keyring_get("orv", "big").error(), kKeyUnavailableText);
  EXPECT_EQ(commands.keyring_set("orv", "big2", std::string(3000, 'c')).error(), kKeyUnavailableText);
  EXPECT_EQ(read_bytes(folder / "vault.enc"), sealed);
  EXPECT_FALSE(fs::exists(folder / "vault.key"));
  store.reads = Behaviour::Accept;
  EXPECT_EQ(get("big"), std::string(3000, 'b'));
}

TEST_F(Vault, WithoutAStoreForTheKeyTheKeyFileObscuresTheVault) {
  store.writes = Behaviour::Refuse;
  ASSERT_TRUE(commands.keyring_set("orv", "k", "v").ok());
  EXPECT_EQ(read_bytes(folder / "vault.key").size(), 32u);
  EXPECT_EQ(store.entries.count(kVaultKeyEntry), 0u);
  EXPECT_EQ(load_vault(folder).value(), (VaultMap{{id("k"), "v"}}));  // the folder alone opens it
}

TEST_F(Vault, ARefusedDeleteLeavesAMarkThatHidesTheStore) {
  ASSERT_TRUE(commands.keyring_set("orv", "k", "v1").ok());
  store.removes = Behaviour::Refuse;
  ASSERT_TRUE(commands.keyring_delete("orv", "k").ok());
  EXPECT_EQ(store.entries.at(id("k")), "v1");
  EXPECT_EQ(vault_map(), (VaultMap{{id("k"), std::nullopt}}));
  EXPECT_EQ(get("k"), std::nullopt);
}

TEST_F(Vault, AStoreThatTakesTheChangeAgainDropsTheVaultEntry) {
  store.writes = Behaviour::Refuse;
  ASSERT_TRUE(commands.keyring_set("orv", "k", "old").ok());
  ASSERT_TRUE(commands.keyring_set("orv", "other", "x").ok());
  store.writes = Behaviour::Accept;
  ASSERT_TRUE(commands.keyring_set("orv", "k", "new").ok());
  EXPECT_EQ(vault_map(), (VaultMap{{id("other"), "x"}}));
  EXPECT_EQ(get("k"), "new");

  // An id the vault does not hold: the file is not rewritten, nonce included.
  const std::string before = read_bytes(folder / "vault.enc");
  ASSERT_TRUE(commands.keyring_set("orv", "third", "y").ok());
  ASSERT_TRUE(commands.keyring_delete("orv", "third").ok());
  ASSERT_TRUE(commands.keyring_delete("orv", "missing").ok());
  EXPECT_EQ(read_bytes(folder / "vault.enc"), before);
}

TEST_F(Vault, ADeleteThatFindsNoStoreEntryDropsTheMark) {
  store.removes = Behaviour::Refuse;
  ASSERT_TRUE(commands.keyring_delete("orv", "k").ok());
  EXPECT_EQ(vault_map(), (VaultMap{{id("k"), std::nullopt}}));
  store.removes = Behaviour::Accept;
  ASSERT_TRUE(commands.keyring_delete("orv", "k").ok());
  EXPECT_TRUE(vault_map().empty());
}

TEST_F(Vault, StoreReadFailuresAndBadlyEncodedSecretsReadAsNothing) {
  store.entries[id("bad")] = "\xC3(";
  EXPECT_EQ(get("bad"), std::nullopt);
  store.entries[id("good")] = "fine";
  store.reads = Behaviour::Refuse;
  EXPECT_EQ(get("good"), std::nullopt);
}

TEST_F(Vault, ADamagedVaultFailsEveryCommandAndTheStoreIsNotAsked) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "vault.enc", std::ios::binary) << std::string(27, 'z');
  auto got = commands.keyring_get("orv", "k");
  auto set = commands.keyring_set("orv", "k", "v");
  auto removed = commands.keyring_delete("orv", "k");
  for (const std::string* text : {&got.error(), &set.error(), &removed.error()}) EXPECT_EQ(*text, "invalid vault");
  EXPECT_EQ(store.readCalls + store.writeCalls + store.removeCalls, 0);
}

TEST_F(Vault, AFolderThatCannotBeResolvedTouchesNothing) {
  KeyringCommands lost{vault, []() -> Result<fs::path> { return fail("unknown path"); }};
  EXPECT_EQ(lost.keyring_get("orv", "k").error(), "unknown path");
  EXPECT_EQ(lost.keyring_set("orv", "k", "v").error(), "unknown path");
  EXPECT_EQ(lost.keyring_delete("orv", "k").error(), "unknown path");
  EXPECT_EQ(store.readCalls + store.writeCalls + store.removeCalls, 0);
}

TEST_F(Vault, AWriteBothLayersRefuseIsReported) {
  store.writes = Behaviour::Refuse;
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "vault.key", std::ios::binary) << std::string(31, 'k');
  auto set = commands.keyring_set("orv", "k", "v");
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error(), "invalid vault key");
}

TEST_F(Vault, AFaultInsideBreaksTheLockForGood) {
  store.onCall = [] { throw std::runtime_error("store crashed"); };
  EXPECT_THROW((void)commands.keyring_set("orv", "k", "v"), std::runtime_error);
  store.onCall = nullptr;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(commands.keyring_get("orv", "k").error(), "poisoned lock: another task failed inside");
    EXPECT_EQ(commands.keyring_delete("orv", "k").error(), "poisoned lock: another task failed inside");
  }
}

TEST_F(Vault, ConcurrentWritersLoseNoUpdate) {
  store.writes = Behaviour::Refuse;
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([this, t] {
      for (int i = 0; i < 5; ++i) {
        const std::string key = std::to_string(t) + "-" + std::to_string(i);
        EXPECT_TRUE(commands.keyring_set("orv", key, key).ok());
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(vault_map().size(), 40u);
}

// The page hears where the key lies from these tellings: each change once, from any operation.
TEST_F(Vault, TellsWhereTheKeyLiesWheneverAnOperationFindsItMoved) {
  std::vector<bool> told;
  vault.on_key_place([&](bool onDisk) { told.push_back(onDisk); });
  ASSERT_TRUE(commands.keyring_key_on_disk().ok());  // no folder yet: the key lies nowhere on disk
  EXPECT_EQ(told, (std::vector<bool>{false}));

  store.writes = Behaviour::Refuse;
  ASSERT_TRUE(commands.keyring_set("orv", "a", "1").ok());  // the new key goes to disk
  EXPECT_EQ(told, (std::vector<bool>{false, true}));
  ASSERT_TRUE(commands.keyring_key_on_disk().ok());
  ASSERT_TRUE(commands.keyring_get("orv", "a").ok());
  EXPECT_EQ(told, (std::vector<bool>{false, true}));  // nothing moved

  store.writes = Behaviour::Accept;
  EXPECT_EQ(vault.vault_store_changed(folder).value(), false);
  EXPECT_EQ(told, (std::vector<bool>{false, true, false}));
  ASSERT_TRUE(commands.keyring_set("orv", "b", "2").ok());
  EXPECT_EQ(told, (std::vector<bool>{false, true, false}));

  // A new listener hears the place at the next operation.
  std::vector<bool> second;
  vault.on_key_place([&](bool onDisk) { second.push_back(onDisk); });
  ASSERT_TRUE(commands.keyring_get("orv", "b").ok());
  EXPECT_EQ(second, (std::vector<bool>{false}));
  EXPECT_EQ(store.unlockCalls, 0);
}

// A keyring that comes up, is unlocked or gains its collection while the store is left alone after
// a time-out: that sign of life ends the quiet while, and the key moves at once, without a prompt.
TEST(StoreLife, ASignOfLifeEndsTheQuietWhileAndTheKeyMovesAtOnce) {
  orv::testing::TempFolder temp;
  FakeCredentialStore store{50ms, std::chrono::hours(1)};
  VaultLock lock;
  CredentialVault vault{store, lock};
  const std::string id = credential_entry_id("orv", "k");
  store.writes = Behaviour::Hang;
  ASSERT_TRUE(vault.vault_put(temp.path(), id, std::string("v")).ok());
  ASSERT_TRUE(fs::exists(temp / "vault.key"));
  store.writes = Behaviour::Accept;
  store.release_held();  // the hung call ends as a failure: no sign of life

  EXPECT_EQ(vault.vault_key_on_disk(temp.path()).value(), true);  // within the quiet while
  EXPECT_EQ(store.writeCalls, 1);
  EXPECT_EQ(vault.vault_store_changed(temp.path()).value(), false);
  EXPECT_FALSE(fs::exists(temp / "vault.key"));
  EXPECT_EQ(store.entries.count(kVaultKeyEntry), 1u);
  EXPECT_EQ(vault.vault_get(temp.path(), id).value(), "v");
  EXPECT_EQ(store.unlockCalls, 0);
}

class SlowStore : public ::testing::Test {
 protected:
  orv::testing::TempFolder temp;
  ManualClock clock;  // the quiet while runs on it; a hanging call still waits out the real time-out
  FakeCredentialStore store{50ms, 400ms, clock.clock()};
  VaultLock lock;
  CredentialVault vault{store, lock};
};

TEST_F(SlowStore, AStoreThatHangsCountsAsARefusalAndIsNotWaitedForAgain) {
  const std::string id = credential_entry_id("orv", "k");
  store.writes = Behaviour::Hang;
  ASSERT_TRUE(vault.vault_put(temp.path(), id, std::string("v")).ok());
  EXPECT_EQ(load_vault(temp.path()).value(), (VaultMap{{id, "v"}}));

  // While the abandoned call is still out, the store is not asked at all.
  store.writes = Behaviour::Accept;
  ASSERT_TRUE(vault.vault_put(temp.path(), id, std::string("w")).ok());
  EXPECT_EQ(store.writeCalls, 1);
  EXPECT_EQ(load_vault(temp.path()).value(), (VaultMap{{id, "w"}}));

  // Answering late does not end the quiet while: the store is still not asked.
  store.release_held();
  ASSERT_TRUE(vault.vault_put(temp.path(), id, std::string("x0")).ok());
  EXPECT_EQ(store.writeCalls, 1);

  // After the quiet while the store is used again: the vault's key file moves into it, then the secret.
  clock.advance(450ms);
  ASSERT_TRUE(vault.vault_put(temp.path(), id, std::string("x")).ok());
  EXPECT_EQ(store.writeCalls, 3);
  EXPECT_FALSE(std::filesystem::exists(temp / "vault.key"));
  EXPECT_TRUE(load_vault(temp.path(), &store).value().empty());
  EXPECT_EQ(vault.vault_get(temp.path(), id).value(), "x");
}

// A first-use prompt or a locked keyring: the key goes to disk, and leaves it at the first ask after
// the keyring answers again, with no secret read or written in between.
TEST_F(SlowStore, AKeyWrittenToDiskDuringATimeOutMovesIntoTheStoreOnceItAnswers) {
  const std::string id = credential_entry_id("orv", "k");
  store.writes = Behaviour::Hang;
  ASSERT_TRUE(vault.vault_put(temp.path(), id, std::string("v")).ok());
  ASSERT_TRUE(std::filesystem::exists(temp / "vault.key"));
  const std::string keyFile = read_bytes(temp / "vault.key");

  // Within the quiet while the store is not asked and the key stays where it is.
  store.writes = Behaviour::Accept;
  EXPECT_EQ(vault.vault_key_on_disk(temp.path()).value(), true);
  EXPECT_EQ(store.writeCalls, 1);
  store.release_held();

  clock.advance(450ms);
  EXPECT_EQ(vault.vault_key_on_disk(temp.path()).value(), false);
  EXPECT_FALSE(std::filesystem::exists(temp / "vault.key"));
  ASSERT_EQ(store.entries.count(kVaultKeyEntry), 1u);
  EXPECT_EQ(store.entries.at(kVaultKeyEntry).size(), 2 * keyFile.size());
  EXPECT_EQ(vault.vault_get(temp.path(), id).value(), "v");  // the same key, now from the store
  EXPECT_EQ(vault.vault_key_on_disk(temp.path()).value(), false);
}

// The call made while the keyring was not up yet never answers: once the quiet while is over the
// keyring is asked again all the same, and the key leaves the disk at the next ask.
TEST_F(SlowStore, ACallThatNeverAnswersDoesNotKeepTheStoreAwayAfterTheQuietWhile) {
  const std::string id = credential_entry_id("orv", "k");
  store.writes = Behaviour::Hang;
  ASSERT_TRUE(vault.vault_put(temp.path(), id, std::string("v")).ok());
  ASSERT_TRUE(std::filesystem::exists(temp / "vault.key"));

  store.writes = Behaviour::Accept;
  clock.advance(450ms);
  EXPECT_EQ(vault.vault_key_on_disk(temp.path()).value(), false);
  EXPECT_FALSE(std::filesystem::exists(temp / "vault.key"));
  EXPECT_EQ(vault.vault_get(temp.path(), id).value(), "v");
  store.release_held();
}

TEST_F(SlowStore, AStoreThatAnswersOnlyWithTheTimeOutIsAlsoLeftAloneForAWhile) {
  // As libsecret does: the platform cancels its own call when the time-out has passed.
  const std::string id = credential_entry_id("orv", "k");
  store.onCall = [this] { clock.advance(60ms); };
  store.writes = Behaviour::Refuse;
  ASSERT_TRUE(vault.vault_put(temp.path(), id, std::string("v")).ok());
  store.onCall = nullptr;
  store.writes = Behaviour::Accept;
  ASSERT_TRUE(vault.vault_put(temp.path(), id, std::string("w")).ok());
  EXPECT_EQ(store.writeCalls, 1);
  EXPECT_EQ(vault.vault_get(temp.path(), id).value(), "w");
  EXPECT_EQ(store.readCalls, 0);
}

TEST_F(SlowStore, AHangingReadAnswersNothing) {
  const std::string id = credential_entry_id("orv", "k");
  store.entries[id] = "v";
  store.reads = Behaviour::Hang;
  auto got = vault.vault_get(temp.path(), id);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), std::nullopt);
  store.release_held();
}

// The store's prompt: never opened by the vault itself (it would take the keys the person types),
// only when the person asks (keyring_unlock).
class Prompt : public Vault {
 protected:
  void refuse_all() { store.reads = store.writes = store.removes = Behaviour::Refuse; }
};

TEST_F(Prompt, ARefusedStoreNeverPromptsByItselfAndThePersonsAskDoes) {
  refuse_all();
  ASSERT_TRUE(commands.keyring_set("orv", "a", "1").ok());
  for (int ask = 0; ask < 5; ++ask) EXPECT_EQ(commands.keyring_key_on_disk().value(), true);
  ASSERT_TRUE(commands.keyring_set("orv", "b", "2").ok());
  EXPECT_EQ(store.unlockCalls, 0);
  EXPECT_EQ(store.writeCalls, 2 + 5 + 3);  // each ask offered the key to the store, without a prompt

  // The person asks and declines: the key stays on disk, and nothing prompts by itself after it.
  EXPECT_EQ(commands.keyring_unlock(1s).value(), true);
  EXPECT_EQ(store.unlockCalls, 1);
  EXPECT_TRUE(store.unlock_declined());
  EXPECT_EQ(commands.keyring_key_on_disk().value(), true);
  EXPECT_EQ(store.unlockCalls, 1);

  // The person asks again and accepts: the key moves at once.
  store.unlocks = Behaviour::Accept;
  EXPECT_EQ(commands.keyring_unlock(1s).value(), false);
  EXPECT_EQ(store.unlockCalls, 2);
  EXPECT_FALSE(fs::exists(folder / "vault.key"));
  EXPECT_EQ(get("a"), "1");
}

TEST_F(Prompt, AStoreThatBecomesUsableWithoutAPromptTakesTheKeyAtTheNextAsk) {
  refuse_all();
  ASSERT_TRUE(commands.keyring_set("orv", "a", "1").ok());
  EXPECT_EQ(commands.keyring_key_on_disk().value(), true);
  store.reads = store.writes = store.removes = Behaviour::Accept;  // unlocked elsewhere
  EXPECT_EQ(commands.keyring_key_on_disk().value(), false);
  EXPECT_FALSE(fs::exists(folder / "vault.key"));
  EXPECT_EQ(get("a"), "1");
  EXPECT_EQ(store.unlockCalls, 0);
}

TEST_F(Prompt, AnOpenPromptIsTheOneThePersonAnswersAndItsAnswerIsAwaited) {
  refuse_all();
  store.unlocks = Behaviour::Hang;
  ASSERT_TRUE(commands.keyring_set("orv", "a", "1").ok());
  EXPECT_EQ(commands.keyring_unlock(50ms).value(), true);  // the prompt is still open
  EXPECT_FALSE(store.unlock_declined());
  EXPECT_EQ(commands.keyring_unlock(50ms).value(), true);  // still open: no second prompt
  EXPECT_EQ(store.unlockCalls, 1);
  store.release_held();  // the person declines
  EXPECT_TRUE(store.unlock_declined());
  EXPECT_EQ(commands.keyring_key_on_disk().value(), true);
  EXPECT_EQ(store.unlockCalls, 1);
}

TEST_F(Prompt, AWorkingStoreNeverPrompts) {
  ASSERT_TRUE(commands.keyring_set("orv", "a", "1").ok());
  EXPECT_EQ(commands.keyring_key_on_disk().value(), false);
  EXPECT_EQ(store.unlockCalls, 0);
}

class Probe : public Vault {};

TEST_F(Probe, PassesWithAWorkingStoreAndLeavesNothing) {
  ASSERT_TRUE(probe_credential_round_trip(folder, vault).ok());
  EXPECT_TRUE(store.entries.empty());
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(store.writeCalls, 1);
  EXPECT_EQ(store.removeCalls, 1);
}

TEST_F(Probe, PassesThroughTheVaultWhenTheStoreRefusesEverything) {
  store.writes = Behaviour::Refuse;
  store.removes = Behaviour::Refuse;
  ASSERT_TRUE(probe_credential_round_trip(folder, vault).ok());
  const VaultMap map = vault_map();
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.begin()->second, std::nullopt);  // the deletion mark stays
}

TEST_F(Probe, FailsWhenTheValueDoesNotComeBackOrOutlivesTheDelete) {
  store.reads = Behaviour::Refuse;  // the write "works" but nothing reads back
  auto lost = probe_credential_round_trip(folder, vault);
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error(), "credential roundtrip failed");
  EXPECT_TRUE(store.entries.empty());  // the delete ran anyway
}

TEST_F(Probe, ReportsTheVaultsOwnFailure) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "vault.enc", std::ios::binary) << "short";
  auto probe = probe_credential_round_trip(folder, vault);
  ASSERT_FALSE(probe.ok());
  EXPECT_EQ(probe.error(), "invalid vault");
}

}  // namespace
}  // namespace orv::keyring
