#include "keyring_store/system_vault.h"

#include "keyring_store/libsecret_store.h"

namespace orv::keyring {

CredentialVault& system_credential_vault() {
  // Never destroyed: command bodies may still run while static objects are torn down at exit.
  static auto* store = new LibsecretStore();
  static auto* vault = new CredentialVault(*store);
  return *vault;
}

Result<void> probe_credential_round_trip(const std::filesystem::path& folder) {
  return probe_credential_round_trip(folder, system_credential_vault());
}

}  // namespace orv::keyring
