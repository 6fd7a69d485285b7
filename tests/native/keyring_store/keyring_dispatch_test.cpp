// The keyring commands as the page reaches them: JSON arguments through the dispatcher, bound by
// the host's command table to a vault over a fake store.
#include <gtest/gtest.h>

#include "fake_credential_store.h"
#include "keyring_store/credential_vault.h"
#include "support/host_dispatch.h"
#include "support/temp_folder.h"

namespace orv::keyring {
namespace {

// Drives the keyring commands through the host's dispatcher, with a fake store behind a real
// vault. The vault is built from the store and the lock, so both are declared before it and
// outlive it.
class KeyringDispatch : public ::testing::Test {
 protected:
  orv::testing::TempFolder temp;
  testing::FakeCredentialStore store;
  VaultLock lock;
  CredentialVault vault{store, lock};

  // The result points at this fixture's vault. The folder is only named here, not created; with
  // withFolder false it stays unset, and the commands answer "unknown path".
  HostServices services(bool withFolder = true) {
    HostServices host;
    host.vault = &vault;
    if (withFolder) host.configFolder = temp / "config";
    return host;
  }
};

TEST_F(KeyringDispatch, SetGetDeleteAnswerNullOrTheSecret) {
  const orv::testing::HostDispatch host(services());
  const struct {
    const char* name;
    const char* args;
    const char* answer;
  } steps[] = {
      {"keyring_get", R"({"service":"orv","key":"orv.agent.secret.a1"})", "null"},
      {"keyring_set", R"({"service":"orv","key":"orv.agent.secret.a1","value":"k\"ey\u00e9"})", "null"},
      {"keyring_get", R"({"service":"orv","key":"orv.agent.secret.a1","extra":1})", "\"k\\\"ey\u00e9\""},
      {"keyring_delete", R"({"service":"orv","key":"orv.agent.secret.a1"})", "null"},
      {"keyring_get", R"({"service":"orv","key":"orv.agent.secret.a1"})", "null"},
  };
  for (const auto& step : steps) {
    const CommandReply reply = host.call(step.name, step.args);
    EXPECT_TRUE(reply.ok) << step.name << " " << reply.text;
    EXPECT_EQ(reply.text, step.answer) << step.name;
  }
}

TEST_F(KeyringDispatch, TheFirstUnusableArgumentRejectsBeforeTheVaultIsTouched) {
  const orv::testing::HostDispatch host(services());
  // Both service and value are absent, and the error names service, the first one checked.
  const CommandReply missing = host.call("keyring_set", R"({"key":"k"})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text,
            "invalid args `service` for command `keyring_set`: command keyring_set missing required key service");
  // A null key counts as present but of the wrong type, so the text differs from that of a missing
  // one.
  const CommandReply typed = host.call("keyring_get", R"({"service":"orv","key":null})");
  EXPECT_EQ(typed.text, "invalid args `key` for command `keyring_get`: invalid type: null, expected a string");
  EXPECT_EQ(store.readCalls + store.writeCalls + store.removeCalls, 0);
}

TEST_F(KeyringDispatch, TheKeysPlaceAnswersWhetherItLiesOnDiskAndMovesItWhenTheKeyringTakesIt) {
  const orv::testing::HostDispatch host(services());
  EXPECT_EQ(host.call("keyring_key_on_disk", "{}").text, "false");  // no folder yet
  // Refusing writes turns away the vault's wrapping key as well as the secret, so both end up in
  // the folder.
  store.writes = testing::Behaviour::Refuse;
  ASSERT_TRUE(host.call("keyring_set", R"({"service":"orv","key":"k","value":"v"})").ok);
  EXPECT_EQ(host.call("keyring_key_on_disk", "{}").text, "true");
  EXPECT_EQ(host.call("keyring_key_on_disk", "{}").text, "true");  // still refused
  store.writes = testing::Behaviour::Accept;
  // Asking is what moves the key: this call offers it to the store, which now takes it, and the
  // key file goes.
  EXPECT_EQ(host.call("keyring_key_on_disk", "{}").text, "false");
  EXPECT_FALSE(std::filesystem::exists(temp / "config" / "vault.key"));
  // The secret itself stayed in the vault file, which now opens with the key held by the store.
  EXPECT_EQ(host.call("keyring_get", R"({"service":"orv","key":"k"})").text, "\"v\"");
}

TEST_F(KeyringDispatch, AnUnknownConfigurationFolderRejectsWithUnknownPath) {
  const orv::testing::HostDispatch host(services(false));
  const CommandReply reply = host.call("keyring_set", R"({"service":"orv","key":"k","value":"v"})");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.text, "unknown path");
  // An unset folder is an error here, unlike a known folder that does not exist yet, which answers
  // false.
  EXPECT_EQ(host.call("keyring_key_on_disk", "{}").text, "unknown path");
}

}  // namespace
}  // namespace orv::keyring
