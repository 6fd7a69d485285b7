#pragma once
// The plaintext of vault.enc: entry id -> secret, or a deletion mark (no value) that hides
// whatever the credential store still holds for that id.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace orv::keyring {

using VaultMap = std::map<std::string, std::optional<std::string>>;

// Compact JSON: ids in ascending byte order, no white space, null for deletion marks.
std::string write_vault_map(const VaultMap& map);

// Lenient JSON reading: white space between tokens and at the end is fine; a text that is not
// one object of strings and nulls fails with the reader's text. A repeated id keeps its last value.
Result<VaultMap> parse_vault_map(std::string_view text);

}  // namespace orv::keyring
