#include "keyring_store/credential_vault.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "keyring_store/entry_id.h"
#include "keyring_store/keyring_commands.h"
#include "keyring_store/vault_files.h"
#include "keyring_store/fake_credential_store.h"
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
    auto map = load_vault(folder);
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
  EXPECT_EQ(store.writeCalls, 1);
  EXPECT_EQ(vault_map(), (VaultMap{{id("b"), overLimit}}));
  EXPECT_EQ(get("b"), overLimit);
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

class SlowStore : public ::testing::Test {
 protected:
  orv::testing::TempFolder temp;
  FakeCredentialStore store{50ms, 400ms};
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

  // After the quiet while the store is used again.
  std::this_thread::sleep_for(450ms);
  ASSERT_TRUE(vault.vault_put(temp.path(), id, std::string("x")).ok());
  EXPECT_EQ(store.writeCalls, 2);
  EXPECT_TRUE(load_vault(temp.path()).value().empty());
  EXPECT_EQ(vault.vault_get(temp.path(), id).value(), "x");
}

TEST_F(SlowStore, AStoreThatAnswersOnlyWithTheTimeOutIsAlsoLeftAloneForAWhile) {
  // As libsecret does: the platform cancels its own call when the time-out has passed.
  const std::string id = credential_entry_id("orv", "k");
  store.onCall = [] { std::this_thread::sleep_for(60ms); };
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
