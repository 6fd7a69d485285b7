// The vault over a real Secret Service. Suite SecretService runs under with-keyring.sh (an unlocked
// gnome-keyring-daemon on a private bus); SecretServiceLocked the same with the collection locked, and
// SecretServiceWatch the same with a daemon of its own; NoSecretService under a bus that offers no
// such service, or no bus at all.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>

#include "keyring_store/credential_vault.h"
#include "keyring_store/entry_id.h"
#include "keyring_store/keyring_commands.h"
#include "keyring_store/libsecret_store.h"
#include "keyring_store/secret_service_watch.h"
#include "keyring_store/system_vault.h"
#include "keyring_store/vault_files.h"
#include "support/temp_folder.h"

namespace orv::keyring {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs a shell command (for at most 20 s) and answers its standard output.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(("timeout 20 sh -c '" + command + "'").c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  ::pclose(pipe);
  return out;
}

std::string lookup_with_secret_tool(const std::string& id) {
  return run("secret-tool lookup service com.tavimor.desktop user " + id + " 2>/dev/null");
}

// Runs this thread's default main context until `done` holds; false after 20 s without.
bool run_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    if (!done()) run("sleep 0.02");
  }
  return true;
}

class SecretServiceBase : public ::testing::Test {
 protected:
  orv::testing::TempFolder temp;
  fs::path config = temp / "config";
  // Generous: a daemon that has just started may answer slowly.
  LibsecretStore store{10s};
  VaultLock lock;
  CredentialVault vault{store, lock};
  KeyringCommands commands{vault, [this]() -> Result<fs::path> { return config; }};
};

using SecretService = SecretServiceBase;

TEST_F(SecretService, EntriesCarryTheServiceNameAndTheEntryId) {
  const std::string id = credential_entry_id("orv", "orv.agent.secret.dev1");
  EXPECT_EQ(store.write(id, "ключ-1"), StoreStatus::Done);
  EXPECT_EQ(lookup_with_secret_tool(id), "ключ-1");
  const StoreRead read = store.read(id);
  EXPECT_EQ(read.status, StoreStatus::Done);
  EXPECT_EQ(read.secret, "ключ-1");
  EXPECT_EQ(store.write(id, "ключ-2"), StoreStatus::Done);  // replaces, no second entry
  EXPECT_EQ(store.read(id).secret, "ключ-2");
  EXPECT_EQ(store.remove(id), StoreStatus::Done);
  EXPECT_EQ(store.remove(id), StoreStatus::NotFound);
  EXPECT_EQ(store.read(id).status, StoreStatus::NotFound);
  EXPECT_EQ(lookup_with_secret_tool(id), "");
}

TEST_F(SecretService, CommandsKeepSecretsInTheStoreAndCreateNoFile) {
  ASSERT_TRUE(commands.keyring_set("orv", "k", "v1").ok());
  EXPECT_EQ(lookup_with_secret_tool(credential_entry_id("orv", "k")), "v1");
  EXPECT_EQ(commands.keyring_get("orv", "k").value(), "v1");
  ASSERT_TRUE(commands.keyring_delete("orv", "k").ok());
  EXPECT_EQ(commands.keyring_get("orv", "k").value(), std::nullopt);
  ASSERT_TRUE(commands.keyring_delete("orv", "k").ok());
  EXPECT_FALSE(fs::exists(config));
}

TEST_F(SecretService, ASecretOverTheLimitStaysInTheVault) {
  const std::string big(1281, 's');
  ASSERT_TRUE(commands.keyring_set("orv", "big", big).ok());
  EXPECT_EQ(lookup_with_secret_tool(credential_entry_id("orv", "big")), "");
  EXPECT_TRUE(fs::exists(config / "vault.enc"));
  EXPECT_EQ(commands.keyring_get("orv", "big").value(), big);
  ASSERT_TRUE(commands.keyring_delete("orv", "big").ok());  // not in the store: the vault drops it
  EXPECT_TRUE(load_vault(config, &store).value().empty());
  // The vault's wrapping key is in the Secret Service, not beside the vault.
  EXPECT_FALSE(fs::exists(config / "vault.key"));
  EXPECT_EQ(lookup_with_secret_tool(kVaultKeyEntry).size(), 64u);
  EXPECT_EQ(store.remove(kVaultKeyEntry), StoreStatus::Done);
}

TEST_F(SecretService, ASecretThatIsNotUtf8ReadsAsNothing) {
  const std::string id = credential_entry_id("orv", "garbled");
  ASSERT_EQ(store.write(id, "\xFF\xFEx"), StoreStatus::Done);  // as another writer might have left it
  ASSERT_EQ(lookup_with_secret_tool(id), "\xFF\xFEx");
  EXPECT_EQ(commands.keyring_get("orv", "garbled").value(), std::nullopt);
  EXPECT_EQ(store.remove(id), StoreStatus::Done);
}

TEST_F(SecretService, TheSelfTestProbePassesAndLeavesNothing) {
  ASSERT_TRUE(probe_credential_round_trip(temp / "probe").ok());  // the process's system vault
  EXPECT_FALSE(fs::exists(temp / "probe"));
  EXPECT_EQ(run("secret-tool search --all service com.tavimor.desktop 2>/dev/null"), "");
}

using SecretServiceLocked = SecretServiceBase;

// The watch asks nothing of the service: it hears it there at the start, then its signals (of its
// own daemon, under with-keyring.sh).
TEST(SecretServiceWatch, HearsTheServiceAnItemStoredElsewhereAndTheCollectionLocked) {
  int changes = 0;
  auto watch = SecretServiceWatch::start([&] { ++changes; });
  ASSERT_NE(watch, nullptr);
  ASSERT_TRUE(run_until([&] { return changes > 0; }));

  int before = changes;
  run("printf other | secret-tool store --label=other service other-program user watch-test");
  EXPECT_TRUE(run_until([&] { return changes > before; }));

  before = changes;
  run("dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
      "org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login");
  EXPECT_TRUE(run_until([&] { return changes > before; }));
}

class NoSecretService : public SecretServiceBase {};

TEST_F(NoSecretService, EveryStoreCallFails) {
  const std::string id = credential_entry_id("orv", "k");
  EXPECT_EQ(store.write(id, "v"), StoreStatus::Failed);
  EXPECT_EQ(store.read(id).status, StoreStatus::Failed);
  EXPECT_EQ(store.remove(id), StoreStatus::Failed);
}

TEST_F(NoSecretService, TheVaultFileTakesOverAndTheProbePasses) {
  ASSERT_TRUE(commands.keyring_set("orv", "k", "v").ok());
  EXPECT_EQ(commands.keyring_get("orv", "k").value(), "v");
  ASSERT_TRUE(commands.keyring_delete("orv", "k").ok());
  EXPECT_EQ(commands.keyring_get("orv", "k").value(), std::nullopt);
  EXPECT_EQ(load_vault(config).value(), (VaultMap{{credential_entry_id("orv", "k"), std::nullopt}}));

  ASSERT_TRUE(probe_credential_round_trip(temp / "probe").ok());
  EXPECT_TRUE(fs::exists(temp / "probe" / "vault.key"));
  EXPECT_EQ(load_vault(temp / "probe").value().size(), 1u);  // the probe's deletion mark
}

}  // namespace
}  // namespace orv::keyring
