#pragma once
// The vault over the system's credential store (the Secret Service), one for the process.
#include <filesystem>

#include "common/result.h"
#include "keyring_store/credential_vault.h"

namespace orv::keyring {

// Built on first use; lives until the process ends.
CredentialVault& system_credential_vault();

// The self-test's credential probe against the system's store, with `folder` as the vault folder.
Result<void> probe_credential_round_trip(const std::filesystem::path& folder);

}  // namespace orv::keyring
